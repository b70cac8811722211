import { Profiler } from 'react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { act, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { ThemeProvider } from '@mui/material/styles';
import App from '../src/App.jsx';
import { theme } from '../src/theme.js';
import { createFakeShell } from './fakeShell.js';

let shell;
vi.mock('../src/api.js', () => ({
  invoke: (...a) => shell.invoke(...a),
  listen: (...a) => shell.listen(...a),
  openLink: (...a) => shell.openLink(...a),
}));

// Records the track names of the rows as they are drawn, by the real cell.
const drawnRows = vi.hoisted(() => []);
vi.mock('@mui/material/TableCell', async (importOriginal) => {
  const Real = (await importOriginal()).default;
  return {
    default: (props) => {
      if (props.component === 'th') drawnRows.push(props.children);
      return <Real {...props} />;
    },
  };
});

const CAR = 'mercedes_amg_gt3_evo';
const f32 = (x) => Math.fround(x);

function rec(track, car, target, best, percent, id = 1) {
  return { id, track, car, target_time: target, best_time: best, target_diff_percent: percent };
}

async function mountApp() {
  render(
    <ThemeProvider theme={theme}>
      <App />
    </ThemeProvider>,
  );
  await act(async () => {});
}

function row(trackName) {
  return screen.getByRole('rowheader', { name: trackName }).closest('tr');
}

function cells(trackName) {
  return within(row(trackName))
    .getAllByRole('cell')
    .map((c) => c.textContent);
}

function field(name) {
  return document.querySelector(`input[name="${name}"]`);
}

async function setTime(name, digits) {
  const user = userEvent.setup({ delay: null });
  await user.clear(field(name));
  if (digits) await user.type(field(name), digits);
}

async function click(element) {
  await act(async () => fireEvent.click(element));
}

const openEditor = (trackName) => click(within(row(trackName)).getByRole('button', { name: 'Set time' }));
const save = (trackName) => click(within(row(trackName)).getByRole('button', { name: 'save' }));

beforeEach(() => {
  shell = createFakeShell();
  shell.reply('get_records', []);
});

describe('start', () => {
  it('shows all 25 tracks without times, no summary and the default car', async () => {
    await mountApp();
    expect(screen.getAllByRole('rowheader')).toHaveLength(25);
    expect(cells('Barcelona')).toEqual(['-', '-', '', 'Set time']);
    expect(screen.queryByText('Average')).toBeNull();
    expect(screen.getByRole('combobox')).toHaveProperty('textContent', 'Mercedes-AMG GT3 2020');
    expect(shell.commands()).toEqual(['get_records']);
    expect(shell.listening('new_data')).toBe(true);
  });

  it('uses the stored car for the select, the table and the summary, also after new_data', async () => {
    localStorage.setItem('car', 'bmw_m4_gt3');
    shell.reply('get_records', [
      rec('monza', 'bmw_m4_gt3', 100000, 102345, f32(2.35)),
      rec('monza', CAR, 90000, 91000, f32(1.11), 2),
    ]);
    await mountApp();
    expect(screen.getByRole('combobox').textContent).toBe('BMW M4 GT3');
    expect(cells('Monza')).toEqual(['1:40.000', '1:42.345', '2.35%', 'Set time']);
    expect(screen.getByText('Best').previousSibling.textContent).toBe('2.35%');
    shell.reply('get_records', [rec('monza', 'bmw_m4_gt3', 100000, 101000, f32(1))]);
    await act(async () => shell.emit('new_data', null));
    expect(cells('Monza')).toEqual(['1:40.000', '1:41.000', '1%', 'Set time']);
    expect(screen.getByText('Best').previousSibling.textContent).toBe('1%');
  });

  it('asks for the records, then listens to new_data, then reads the stored car', async () => {
    const getItem = vi.spyOn(Storage.prototype, 'getItem');
    await mountApp();
    const first = (mock, wanted) => mock.mock.invocationCallOrder[mock.mock.calls.findIndex(wanted)];
    const steps = [
      first(shell.invoke, ([command]) => command === 'get_records'),
      first(shell.listen, ([event]) => event === 'new_data'),
      first(getItem, ([key]) => key === 'car'),
    ];
    expect(steps.every(Number.isInteger)).toBe(true);
    expect([...steps].sort((a, b) => a - b)).toEqual(steps);
  });

  it('keeps showing nothing when get_records fails', async () => {
    shell.reply('get_records', new Error('refused'));
    await mountApp();
    expect(cells('Monza')).toEqual(['-', '-', '', 'Set time']);
  });
});

describe('table and summary', () => {
  it('shows the summary texts and colours the rows by the best', async () => {
    shell.reply('get_records', [
      rec('monza', CAR, 100000, 101500, f32(1.5), 1),
      rec('imola', CAR, 100000, 102000, f32(2), 2),
      rec('spa', CAR, 100000, 103100, f32(3.1), 3),
      rec('suzuka', CAR, 100000, 102500, f32(2.5), 4),
      rec('cota', CAR, 100000, 99000, f32(-1), 5),
    ]);
    await mountApp();
    const value = (word) => screen.getByText(word).previousSibling.textContent;
    expect([value('Average'), value('Best'), value('Worst')]).toEqual(['2.27%', '1.5%', '3.1%']);
    const colour = (name) => within(row(name)).getAllByRole('cell')[2].style.color;
    expect(colour('Imola')).toBe('green');
    expect(colour('Spa-Francorchamps')).toBe('red');
    expect(colour('Suzuka')).toBe('');
    expect(cells('Circuit of the Americas')[2]).toBe('-1%');
  });

  it('shows no summary and no colours when every value is 0', async () => {
    shell.reply('get_records', [rec('imola', CAR, 100000, 99000, f32(-1))]);
    await mountApp();
    expect(screen.queryByText('Best')).toBeNull();
    expect(within(row('Imola')).getAllByRole('cell')[2].style.color).toBe('');
  });

  it.each([
    ['ring', ['Hungaroring', 'Nurburgring', 'Nurburgring 24h', 'Red Bull Ring']],
    ['SPA', ['Spa-Francorchamps']],
    ['cota', []],
  ])('the search text %s keeps %j', async (text, names) => {
    await mountApp();
    fireEvent.change(screen.getByLabelText('search'), { target: { value: text } });
    expect(screen.queryAllByRole('rowheader').map((h) => h.textContent)).toEqual(names);
  });

  it('switches the car without a call and stores it', async () => {
    shell.reply('get_records', [rec('monza', 'bmw_m4_gt3', 100000, 102000, f32(2))]);
    await mountApp();
    const user = userEvent.setup({ delay: null });
    await user.click(screen.getByRole('combobox'));
    await user.click(screen.getByRole('option', { name: 'BMW M4 GT3' }));
    expect(localStorage.getItem('car')).toBe('bmw_m4_gt3');
    expect(cells('Monza')[1]).toBe('1:42.000');
    expect(screen.getByText('Best')).toBeTruthy();
    expect(shell.commands()).toEqual(['get_records']);
  });

  it('offers the 53 cars in order', async () => {
    await mountApp();
    await userEvent.setup({ delay: null }).click(screen.getByRole('combobox'));
    const options = screen.getAllByRole('option');
    expect(options).toHaveLength(53);
    expect(options[0].textContent).toBe('Alpine A110 GT4');
    expect(options[52].textContent).toBe('Porsche 992 GT3-R');
  });
});

describe('editor', () => {
  it('opens with the stored times in the mask form', async () => {
    shell.reply('get_records', [rec('monza', CAR, 59999, null, null)]);
    await mountApp();
    await openEditor('Monza');
    expect(field('targetTime').value).toBe('0:59.999');
    expect(field('bestTime').value).toBe('0:00.000');
  });

  it('adds a new pair, reloads, closes and tells the desktop side', async () => {
    await mountApp();
    await openEditor('Spa-Francorchamps');
    await setTime('targetTime', '220000');
    await setTime('bestTime', '221500');
    shell.reply('get_records', [rec('Spa', CAR, 140000, 141500, f32(1.07))]);
    await save('Spa-Francorchamps');
    expect(shell.calls.slice(1)).toEqual([
      { command: 'add_record', args: { track: 'Spa', car: CAR, targetTime: 140000, bestTime: 141500 } },
      { command: 'get_records', args: {} },
      { command: 'new_data', args: {} },
    ]);
    expect(cells('Spa-Francorchamps')).toEqual(['2:20.000', '2:21.500', '1.07%', 'Set time']);
  });

  it('updates a pair already in the list, saving unchanged times as they were', async () => {
    shell.reply('get_records', [rec('cota', CAR, 59999, 60500, f32(0.83))]);
    await mountApp();
    await openEditor('Circuit of the Americas');
    await save('Circuit of the Americas');
    expect(shell.calls[1]).toEqual({
      command: 'update_record',
      args: { track: 'cota', car: CAR, targetTime: 59999, bestTime: 60500 },
    });
  });

  // The mask holds neither negative times nor ten minutes and more; a field
  // left alone must still save the stored time exactly.
  it.each([
    [640000, 700000, 640000, 700000],
    [2147483647, 639999, 2147483647, 639999],
    [600000, -5, 600000, -5],
    [-5, null, -5, 0],
    [0, 2147483647, 0, 2147483647],
  ])('saves the stored target %i and best %s untouched as %i and %i', async (target, best, sentTarget, sentBest) => {
    shell.reply('get_records', [rec('monza', CAR, target, best, null)]);
    await mountApp();
    await openEditor('Monza');
    await save('Monza');
    expect(shell.calls[1]).toEqual({
      command: 'update_record',
      args: { track: 'monza', car: CAR, targetTime: sentTarget, bestTime: sentBest },
    });
  });

  it('saves a typed field as typed and the untouched one as stored', async () => {
    shell.reply('get_records', [rec('monza', CAR, 700000, 710000, null)]);
    await mountApp();
    await openEditor('Monza');
    expect([field('targetTime').value, field('bestTime').value]).toEqual(['9:99.999', '9:99.999']);
    await setTime('bestTime', '145123');
    await save('Monza');
    expect(shell.calls[1].args).toMatchObject({ targetTime: 700000, bestTime: 105123 });
  });

  it('updates the stored pair when the list holds it in other letter case', async () => {
    shell.reply('get_records', [rec('spa', 'Mercedes_AMG_GT3_Evo', 140000, 0, null)]);
    await mountApp();
    await openEditor('Spa-Francorchamps');
    await save('Spa-Francorchamps');
    expect(shell.calls[1]).toEqual({
      command: 'update_record',
      args: { track: 'spa', car: 'Mercedes_AMG_GT3_Evo', targetTime: 140000, bestTime: 0 },
    });
  });

  it('stores an untouched best as 0 and shows it as "-"', async () => {
    await mountApp();
    await openEditor('Monza');
    await setTime('targetTime', '140000');
    shell.reply('get_records', [rec('monza', CAR, 100000, 0, null)]);
    await save('Monza');
    expect(shell.calls[1].args.bestTime).toBe(0);
    expect(cells('Monza')).toEqual(['1:40.000', '-', '', 'Set time']);
  });

  it.each([[''], ['14'], ['145'], ['000000']])(
    'refuses the target %j with the error state and sends nothing',
    async (digits) => {
      await mountApp();
      await openEditor('Monza');
      await setTime('targetTime', digits);
      await save('Monza');
      expect(shell.commands()).toEqual(['get_records']);
      expect(field('targetTime').getAttribute('aria-invalid')).toBe('true');
    },
  );

  it('sends nothing for a best that is not a time, without an error state', async () => {
    await mountApp();
    await openEditor('Monza');
    await setTime('targetTime', '140000');
    await setTime('bestTime', '14');
    await save('Monza');
    expect(shell.commands()).toEqual(['get_records']);
    expect(field('targetTime').getAttribute('aria-invalid')).toBe('false');
  });

  it('keeps the editor open with its texts when the save is refused', async () => {
    shell.reply('add_record', new Error('UNIQUE constraint failed'));
    await mountApp();
    await openEditor('Monza');
    await setTime('targetTime', '140000');
    await save('Monza');
    expect(shell.commands()).toEqual(['get_records', 'add_record']);
    expect(field('targetTime').value).toBe('1:40.000');
  });

  it('keeps the editor open and skips new_data when the reload fails', async () => {
    await mountApp();
    await openEditor('Monza');
    await setTime('targetTime', '140000');
    shell.reply('get_records', new Error('refused'));
    await save('Monza');
    expect(shell.commands()).toEqual(['get_records', 'add_record', 'get_records']);
    expect(field('targetTime')).not.toBeNull();
  });

  it('cancel closes the editor and clears the error state', async () => {
    await mountApp();
    await openEditor('Monza');
    await setTime('targetTime', '');
    await save('Monza');
    await click(within(row('Monza')).getByRole('button', { name: 'cancel' }));
    expect(field('targetTime')).toBeNull();
    await openEditor('Monza');
    expect(field('targetTime').getAttribute('aria-invalid')).toBe('false');
  });

  it('hides an editor of another car and shows it again with its texts', async () => {
    await mountApp();
    await openEditor('Monza');
    await setTime('targetTime', '140000');
    const user = userEvent.setup({ delay: null });
    await user.click(screen.getByRole('combobox'));
    await user.click(screen.getByRole('option', { name: 'BMW M4 GT3' }));
    expect(field('targetTime')).toBeNull();
    await user.click(screen.getByRole('combobox'));
    await user.click(screen.getByRole('option', { name: 'Mercedes-AMG GT3 2020' }));
    expect(field('targetTime').value).toBe('1:40.000');
  });
});

describe('header and help', () => {
  it('settings calls edit_mode with true', async () => {
    await mountApp();
    await click(screen.getByRole('button', { name: 'settings' }));
    expect(shell.calls[1]).toEqual({ command: 'edit_mode', args: { value: true } });
  });

  it('the logo opens the maker site', async () => {
    await mountApp();
    await click(screen.getByAltText('Tarnel'));
    expect(shell.opened).toEqual([import.meta.env.VITE_MAKER_SITE]);
  });

  it('shows the help with the current year alone and closes on Escape', async () => {
    vi.useFakeTimers({ toFake: ['Date'] });
    vi.setSystemTime(new Date(2024, 5, 1));
    await mountApp();
    await click(screen.getByRole('button', { name: 'help' }));
    const dialog = screen.getByRole('dialog', { name: 'How to use' });
    expect(within(dialog).getAllByRole('listitem')).toHaveLength(5);
    await click(within(dialog).getByText('Tarnel 2024'));
    expect(shell.opened).toEqual([import.meta.env.VITE_MAKER_SITE]);
    await click(within(dialog).getByRole('button', { name: 'mail' }));
    expect(shell.opened[1]).toBe(`mailto:${import.meta.env.VITE_CONTACT_MAIL}`);
    fireEvent.keyDown(dialog, { key: 'Escape' });
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    vi.useRealTimers();
  });

  it('closes the help on a click outside it', async () => {
    await mountApp();
    await click(screen.getByRole('button', { name: 'help' }));
    const backdrop = document.querySelector('.MuiBackdrop-root');
    fireEvent.mouseDown(backdrop);
    await click(backdrop);
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
  });
});

describe('work per change', () => {
  it('draws the page, then the records, and nothing more at start', async () => {
    shell.reply('get_records', [rec('monza', CAR, 100000, 101000, f32(1))]);
    // Updates that the component set makes in its own layout effects show
    // as nested updates; the page's own renders are the others.
    const phases = [];
    render(
      <Profiler id="app" onRender={(id, phase) => phases.push(phase)}>
        <ThemeProvider theme={theme}>
          <App />
        </ThemeProvider>
      </Profiler>,
    );
    await act(async () => {});
    expect(phases.filter((p) => p !== 'nested-update')).toEqual(['mount', 'update']);
    expect(cells('Monza')).toEqual(['1:40.000', '1:41.000', '1%', 'Set time']);
  });

  it('redraws only the rows whose records change when new records arrive', async () => {
    shell.reply('get_records', [rec('monza', CAR, 100000, 101000, f32(1))]);
    await mountApp();
    drawnRows.length = 0;
    shell.reply('get_records', [
      rec('monza', CAR, 100000, 101000, f32(1)),
      rec('imola', CAR, 100000, 102000, f32(2), 2),
    ]);
    await act(async () => shell.emit('new_data', null));
    // Every record is a new object after a reload; rows without one stay.
    expect([...new Set(drawnRows)].sort()).toEqual(['Imola', 'Monza']);
    expect(cells('Imola')).toEqual(['1:40.000', '1:42.000', '2%', 'Set time']);
  });

  it('redraws only the row whose editor the user types in or opens', async () => {
    shell.reply('get_records', [rec('monza', CAR, 100000, 101000, f32(1))]);
    await mountApp();
    drawnRows.length = 0;
    await openEditor('Monza');
    expect(drawnRows).toEqual(['Monza']);
    drawnRows.length = 0;
    await userEvent.setup({ delay: null }).type(field('targetTime'), '7', {
      initialSelectionStart: 0,
      initialSelectionEnd: 0,
    });
    expect(field('targetTime').value).toBe('7:40.000');
    expect([...new Set(drawnRows)]).toEqual(['Monza']);
    drawnRows.length = 0;
    await openEditor('Imola');
    expect([...new Set(drawnRows)].sort()).toEqual(['Imola', 'Monza']);
  });
});
