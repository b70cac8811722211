import { useEffect, useRef } from 'react';
import Input from '@mui/material/Input';
// The input alone and the one mask kind the editor uses: the packages' main
// entries would bring every other mask kind along.
import 'imask/masked/pattern';
import IMaskInput from 'react-imask/input';
import { TIME_MASK } from '../timeMask.js';

// Bridges the input-mask library into the component set's input.
function MaskedInput({ ref, onChange, ...props }) {
  return (
    <IMaskInput
      {...props}
      {...TIME_MASK}
      inputRef={ref}
      onAccept={(value) => onChange({ target: { name: props.name, value } })}
    />
  );
}

// A time field of the editor. A text given from outside (such as "000000"
// when the editor opens) is read into the mask, and the masked text is
// reported back at once, so the page holds what the field shows.
export default function TimeField({ name, value, error = false, onChange }) {
  const input = useRef(null);
  useEffect(() => {
    const shown = input.current?.value;
    if (shown !== undefined && shown !== value) onChange(shown);
  }, [value, onChange]);
  return (
    <Input
      name={name}
      value={value}
      error={error}
      inputRef={input}
      onChange={(e) => onChange(e.target.value)}
      inputComponent={MaskedInput}
      sx={{ width: 70 }}
    />
  );
}
