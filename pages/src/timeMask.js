// The editor's time mask: one minutes digit, two seconds digits, three
// millisecond digits; ":" and "." are inserted by the field itself.
export const TIME_MASK = Object.freeze({
  mask: '#:##.###',
  definitions: { '#': /[0-9]/ },
  lazy: true,
  overwrite: true,
});
