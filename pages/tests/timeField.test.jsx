import { describe, expect, it } from 'vitest';
import { useState } from 'react';
import { render } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import TimeField from '../src/main/TimeField.jsx';

// Holds the field's text the way the page does, and shows it for checking.
function Holder({ initial }) {
  const [text, setText] = useState(initial);
  return (
    <>
      <TimeField name="targetTime" value={text} onChange={setText} />
      <output data-testid="held">{text}</output>
    </>
  );
}

function setup(initial) {
  const view = render(<Holder initial={initial} />);
  const input = view.container.querySelector('input[name="targetTime"]');
  const held = () => view.getByTestId('held').textContent;
  return { input, held, user: userEvent.setup({ delay: null }) };
}

describe('time mask', () => {
  it('reads a given text into the mask and reports it back at once', () => {
    const { input, held } = setup('000000');
    expect(input.value).toBe('0:00.000');
    expect(held()).toBe('0:00.000');
  });

  it.each([
    ['1', '1'],
    ['14', '1:4'],
    ['145', '1:45'],
    ['1451', '1:45.1'],
    ['145123', '1:45.123'],
    ['1:45.123', '1:45.123'],
    ['1a4b5', '1:45'],
    ['1452345', '1:45.234'],
  ])('typing %s into an empty field gives %s', async (typed, shown) => {
    const { input, held, user } = setup('');
    await user.type(input, typed);
    expect(input.value).toBe(shown);
    expect(held()).toBe(shown);
  });

  it('overwrites the digit after the caret instead of pushing the rest along', async () => {
    const { input, held, user } = setup('145123');
    await user.type(input, '2', { initialSelectionStart: 0, initialSelectionEnd: 0 });
    expect(input.value).toBe('2:45.123');
    expect(held()).toBe('2:45.123');
  });

  it('moves the later digits left when one is deleted', async () => {
    const { input, held, user } = setup('145123');
    await user.type(input, '{Delete}', { initialSelectionStart: 2, initialSelectionEnd: 2 });
    expect(input.value).toBe('1:51.23');
    expect(held()).toBe('1:51.23');
  });

  it('ends early when digits are deleted from the end', async () => {
    const { input, held, user } = setup('145123');
    const seen = [];
    for (let i = 0; i < 4; i += 1) {
      await user.type(input, '{Backspace}');
      seen.push(input.value);
    }
    // A backspace over a fixed character takes the digit before it too.
    expect(seen).toEqual(['1:45.12', '1:45.1', '1:45.', '1:4']);
    expect(held()).toBe('1:4');
  });
});
