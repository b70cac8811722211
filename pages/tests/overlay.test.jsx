import { Profiler } from 'react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { act, fireEvent, render, screen } from '@testing-library/react';
import Overlay from '../src/OverlayPage.jsx';
import { createFakeShell } from './fakeShell.js';

let shell;
vi.mock('../src/api.js', () => ({
  invoke: (...a) => shell.invoke(...a),
  listen: (...a) => shell.listen(...a),
  openLink: (...a) => shell.openLink(...a),
}));

// Counts the renders of the panel's buttons, drawn by the real component.
const buttonRenders = vi.hoisted(() => ({ count: 0 }));
vi.mock('@mui/material/IconButton', async (importOriginal) => {
  const Real = (await importOriginal()).default;
  return {
    default: (props) => {
      buttonRenders.count += 1;
      return <Real {...props} />;
    },
  };
});

const el = (id) => document.getElementById(id);
const box = () => el('corvane-box');

async function mountOverlay() {
  const view = render(<Overlay />);
  await act(async () => {});
  return view;
}

async function emit(event, payload) {
  await act(async () => shell.emit(event, payload));
}

const RECORD = {
  id: 7,
  track: 'monza',
  target_time: 100000,
  best_time: 102345,
  car: 'mercedes_amg_gt3_evo',
  target_diff_percent: 2.35,
  goal_percent: 2.0,
  goal_time: 102000,
};
const EMPTY = {
  id: 0,
  track: '',
  target_time: 0,
  best_time: null,
  car: '',
  target_diff_percent: null,
  goal_percent: null,
  goal_time: null,
};

beforeEach(() => {
  shell = createFakeShell();
});

describe('first draw', () => {
  it('shows the not-live box with its first texts', async () => {
    await mountOverlay();
    expect(box().style.display).toBe('none');
    expect(el('action-buttons').style.display).toBe('none');
    expect(el('goalDiff').textContent).toBe('-');
    for (const label of ['Target', 'Goal', 'Best']) {
      expect(el(`${label}-time`).textContent).toBe('--:--.---');
    }
    expect(el('Goal-diff').textContent).toBe('+0.00%');
    expect(el('Best-diff').textContent).toBe('+0.00%');
    expect(el('Target-diff').style.display).toBe('none');
    expect(box().style.cursor).toBe('move');
  });

  it('listens to its five events in order and ends them on unmount', async () => {
    const view = await mountOverlay();
    expect(shell.listen.mock.calls.map((c) => c[0])).toEqual([
      'goal_diff',
      'graphic',
      'status',
      'goal_data',
      'edit_mode',
    ]);
    view.unmount();
    expect(shell.listening('status')).toBe(false);
  });
});

describe('goal_diff', () => {
  it.each([
    { diff: 0, valid: true, bg: 'green', colour: 'white', text: '+0.000' },
    { diff: -532, valid: false, bg: '#5A5F63', colour: 'red', text: '-0.532' },
    { diff: -532, valid: true, bg: 'green', colour: 'white', text: '-0.532' },
    { diff: 1204, valid: true, bg: '#5A5F63', colour: 'white', text: '+1.204' },
    { diff: 2047377947, valid: true, bg: '#5A5F63', colour: 'white', text: '+42:57.947' },
    { diff: 2047377948, valid: true, bg: '#5A5F63', colour: 'white', text: '0:00.000' },
    { diff: 2147483647, valid: true, bg: '#5A5F63', colour: 'white', text: '0:00.000' },
  ])('$diff with valid lap $valid shows $text', async ({ diff, valid, bg, colour, text }) => {
    await mountOverlay();
    await emit('graphic', { is_valid_lap: valid });
    await emit('goal_diff', diff);
    const probe = document.createElement('div').style;
    probe.backgroundColor = bg;
    probe.color = colour;
    expect(el('goalDiff').textContent).toBe(text);
    expect(el('goalDiff').style.backgroundColor).toBe(probe.backgroundColor);
    expect(el('goalDiff').style.color).toBe(probe.color);
  });

  it('lets an invalid lap change nothing until the next goal_diff', async () => {
    await mountOverlay();
    await emit('goal_diff', -100);
    await emit('graphic', { is_valid_lap: false });
    expect(el('goalDiff').style.backgroundColor).toBe('green');
    await emit('goal_diff', -100);
    expect(el('goalDiff').style.color).toBe('red');
  });

  it('writes nothing when the text and colours are unchanged', async () => {
    await mountOverlay();
    await emit('goal_diff', 1204);
    const changes = [];
    const observer = new MutationObserver((records) => changes.push(...records));
    observer.observe(el('goalDiff'), { attributes: true, childList: true, characterData: true, subtree: true });
    await emit('goal_diff', 1204);
    changes.push(...observer.takeRecords());
    expect(changes).toHaveLength(0);
    await emit('goal_diff', 1205);
    changes.push(...observer.takeRecords());
    expect(changes.map((c) => c.type)).toEqual(['childList']);
    observer.disconnect();
  });
});

describe('goal_data', () => {
  it('shows the record and the box', async () => {
    await mountOverlay();
    await emit('goal_data', RECORD);
    expect(box().style.display).toBe('block');
    expect(el('Target-time').textContent).toBe('1:40.000');
    expect(el('Goal-time').textContent).toBe('1:42.000');
    expect(el('Best-time').textContent).toBe('1:42.345');
    expect(el('Goal-diff').textContent).toBe('+2%');
    expect(el('Best-diff').textContent).toBe('+2.35%');
    expect(el('goalDiff').textContent).toBe('-');
  });

  it.each([
    [0.5, '+0.5%'],
    [-1, '-1%'],
    [0, '0%'],
    [null, '0%'],
  ])('writes the percentage %s as %s', async (percent, text) => {
    await mountOverlay();
    await emit('goal_data', { ...RECORD, goal_percent: percent });
    expect(el('Goal-diff').textContent).toBe(text);
  });

  it('shows the empty record as zeros and leaves status as it was', async () => {
    await mountOverlay();
    await emit('goal_data', EMPTY);
    expect(box().style.display).toBe('none');
    expect(['Target', 'Goal', 'Best'].map((l) => el(`${l}-time`).textContent)).toEqual([
      '0.000',
      '0.000',
      '0.000',
    ]);
    expect(el('Goal-diff').textContent).toBe('0%');
    expect(el('Best-diff').textContent).toBe('0%');
    await emit('status', 2);
    await emit('goal_data', EMPTY);
    expect(box().style.display).toBe('block');
  });

  it('shows a record without a best as zeros', async () => {
    await mountOverlay();
    const noBest = { ...RECORD, best_time: null, goal_time: null, goal_percent: null, target_diff_percent: null };
    await emit('goal_data', noBest);
    expect(el('Best-time').textContent).toBe('0.000');
    expect(el('Goal-time').textContent).toBe('0.000');
    expect(el('Best-diff').textContent).toBe('0%');
  });

  it('is hidden again only by status 0', async () => {
    await mountOverlay();
    await emit('goal_data', RECORD);
    await emit('goal_data', EMPTY);
    expect(box().style.display).toBe('block');
    await emit('status', 0);
    expect(box().style.display).toBe('none');
  });

  it('keeps texts written while hidden when the box shows', async () => {
    await mountOverlay();
    await emit('goal_diff', 1204);
    await emit('goal_data', { ...RECORD, target_time: 0 });
    await emit('status', 2);
    expect(el('goalDiff').textContent).toBe('+1.204');
    expect(el('Best-time').textContent).toBe('1:42.345');
  });
});

describe('edit mode and position', () => {
  // jsdom lays nothing out; the box's rectangle follows its left and top.
  function placeRect() {
    box().getBoundingClientRect = () => ({
      left: parseFloat(box().style.left) || 0,
      top: parseFloat(box().style.top) || 0,
    });
  }

  // The window stands on a second monitor: the screen's coordinates are not the page's.
  const SCREEN = { x: 1920, y: 0 };
  const at = (p) => ({ clientX: p.x, clientY: p.y, screenX: SCREEN.x + p.x, screenY: SCREEN.y + p.y });

  function drag(from, to) {
    placeRect();
    fireEvent.mouseDown(box(), at(from));
    fireEvent.mouseMove(document, at(to));
    fireEvent.mouseUp(document, at(to));
  }

  async function click(label) {
    await act(async () => fireEvent.click(screen.getByLabelText(label)));
  }

  it('shows the red border and the panel in edit mode', async () => {
    await mountOverlay();
    await emit('edit_mode', true);
    expect(box().style.display).toBe('block');
    expect(box().style.border).toBe('2px solid red');
    expect(el('action-buttons').style.display).toBe('flex');
  });

  it('restores the stored place at start', async () => {
    localStorage.setItem('corvane-x', '120');
    localStorage.setItem('corvane-y', '-40');
    await mountOverlay();
    expect(box().style.left).toBe('120px');
    expect(box().style.top).toBe('-40px');
  });

  it.each([
    [null, null],
    ['', '15'],
  ])('stands at the default place with x %j', async (x, y) => {
    if (x !== null) localStorage.setItem('corvane-x', x);
    if (y !== null) localStorage.setItem('corvane-y', y);
    await mountOverlay();
    expect(box().style.left).toBe('calc(50% - 279px)');
    expect(box().style.top).toBe(`${y ?? 0}px`);
  });

  it('drags by the grab offset and sets the cursors', async () => {
    localStorage.setItem('corvane-x', '0');
    await mountOverlay();
    await emit('edit_mode', true);
    placeRect();
    // Nothing of the engine's own: no text selected, no drag of it begun.
    expect(fireEvent.mouseDown(box(), at({ x: 30, y: 10 }))).toBe(false);
    expect(box().style.cursor).toBe('grabbing');
    fireEvent.mouseMove(document, at({ x: 230, y: 110 }));
    expect(box().style.left).toBe('200px');
    expect(box().style.top).toBe('100px');
    fireEvent.mouseUp(document);
    expect(box().style.cursor).toBe('grab');
  });

  it('follows the pointer on the screen while the page is shown offset', async () => {
    localStorage.setItem('corvane-x', '500');
    localStorage.setItem('corvane-y', '300');
    await mountOverlay();
    await emit('edit_mode', true);
    // The page is shown from (450, 280) of the window on: clientX counts from there.
    let shown = { x: 450, y: 280 };
    const root = document.documentElement;
    root.getBoundingClientRect = () => ({ left: -shown.x, top: -shown.y });
    box().getBoundingClientRect = () => ({
      left: parseFloat(box().style.left) - shown.x,
      top: parseFloat(box().style.top) - shown.y,
    });
    const pointer = (x, y) => ({
      clientX: x - shown.x,
      clientY: y - shown.y,
      screenX: SCREEN.x + x,
      screenY: SCREEN.y + y,
    });
    try {
      fireEvent.mouseDown(box(), pointer(520, 310));
      fireEvent.mouseMove(document, pointer(600, 350));
      expect([box().style.left, box().style.top]).toEqual(['580px', '340px']);
      // The shell moves the shown part to follow the box: clientX under the
      // pointer changes, its place on the screen does not.
      shown = { x: 900, y: 100 };
      fireEvent.mouseMove(document, pointer(640, 390));
      expect([box().style.left, box().style.top]).toEqual(['620px', '380px']);
      fireEvent.mouseMove(document, pointer(100, -50));
      expect([box().style.left, box().style.top]).toEqual(['80px', '-60px']);
    } finally {
      delete root.getBoundingClientRect;
    }
  });

  it('keep stores the place once its call succeeded', async () => {
    shell.reply('edit_mode', (args) => {
      // The desktop side sends the event before it answers.
      shell.emit('edit_mode', args.value);
      return null;
    });
    await mountOverlay();
    await emit('edit_mode', true);
    drag({ x: 5, y: 5 }, { x: -15.7, y: 20.2 });
    await click('keep');
    expect(shell.calls).toEqual([{ command: 'edit_mode', args: { value: false } }]);
    expect(localStorage.getItem('corvane-x')).toBe('-20');
    expect(localStorage.getItem('corvane-y')).toBe('15');
    expect(el('action-buttons').style.display).toBe('none');
  });

  it('keep without a drag stores no left, so a restart stands at the default place', async () => {
    const view = await mountOverlay();
    await emit('edit_mode', true);
    await click('keep');
    expect(localStorage.getItem('corvane-x')).toBeNull();
    expect(localStorage.getItem('corvane-y')).toBe('0');
    view.unmount();
    await mountOverlay();
    expect(box().style.left).toBe('calc(50% - 279px)');
    expect(box().style.top).toBe('0px');
  });

  it('discard goes back to the kept place', async () => {
    await mountOverlay();
    await emit('edit_mode', true);
    drag({ x: 0, y: 0 }, { x: 50, y: 60 });
    await click('keep');
    await emit('edit_mode', true);
    drag({ x: 50, y: 60 }, { x: 400, y: 300 });
    expect(box().style.left).toBe('400px');
    expect(box().style.top).toBe('300px');
    await click('discard');
    expect(box().style.left).toBe('50px');
    expect(box().style.top).toBe('60px');
    expect(el('action-buttons').style.display).toBe('none');
  });

  it('reset forgets the kept place', async () => {
    localStorage.setItem('corvane-x', '10');
    localStorage.setItem('corvane-y', '20');
    await mountOverlay();
    await emit('edit_mode', true);
    await click('reset');
    expect(localStorage.getItem('corvane-x')).toBeNull();
    expect(localStorage.getItem('corvane-y')).toBeNull();
    expect(box().style.top).toBe('0px');
    expect(box().style.left).toBe('calc(50% - 279px)');
  });

  it.each(['keep', 'discard', 'reset'])('%s does nothing when its call fails', async (label) => {
    localStorage.setItem('corvane-x', '10');
    localStorage.setItem('corvane-y', '20');
    shell.reply('edit_mode', new Error('refused'));
    await mountOverlay();
    await emit('edit_mode', true);
    drag({ x: 10, y: 20 }, { x: 70, y: 80 });
    await click(label);
    expect(localStorage.getItem('corvane-x')).toBe('10');
    expect(localStorage.getItem('corvane-y')).toBe('20');
    expect(box().style.left).toBe('70px');
    expect(el('action-buttons').style.display).toBe('flex');
  });
});

// Events arrive ten times a second while driving: count what React commits
// and which nodes of the page change for each of them.
describe('work per event', () => {
  let commits;
  let observer;
  let mutations;

  async function mountCounted() {
    commits = 0;
    render(
      <Profiler id="overlay" onRender={() => (commits += 1)}>
        <Overlay />
      </Profiler>,
    );
    await act(async () => {});
    expect(commits).toBe(1);
    commits = 0;
    mutations = [];
    observer = new MutationObserver((records) => mutations.push(...records));
    observer.observe(document.body, { attributes: true, childList: true, characterData: true, subtree: true });
  }

  // Ids of the elements that the mutations since the last call touched.
  function touched() {
    mutations.push(...observer.takeRecords());
    const ids = mutations.map((m) => {
      const node = m.target.nodeType === Node.ELEMENT_NODE ? m.target : m.target.parentElement;
      return node.id || `<${node.tagName.toLowerCase()}>`;
    });
    mutations = [];
    return [...new Set(ids)];
  }

  function countCommits() {
    const seen = commits;
    commits = 0;
    return seen;
  }

  it.each([
    ['goal_diff changes', ['goalDiff'], 'goal_diff', [1204, 1180, -15, -40]],
    ['goal_diff repeats', [], 'goal_diff', [-40, -40, -40]],
    ['graphic', [], 'graphic', [{ is_valid_lap: false }, { is_valid_lap: true }]],
    ['goal_data repeats', [], 'goal_data', [RECORD, RECORD]],
    ['status repeats', [], 'status', [2, 2, 2]],
    ['edit_mode repeats', [], 'edit_mode', [false, false]],
  ])('%s: no render, and the elements %j change', async (_, ids, event, payloads) => {
    await mountCounted();
    // Live first: the box shows and the rows hold a record.
    await emit('status', 2);
    await emit('goal_data', RECORD);
    await emit('goal_diff', -40);
    touched();
    countCommits();
    for (const payload of payloads) await emit(event, payload);
    expect(countCommits()).toBe(0);
    expect(touched()).toEqual(ids);
    observer.disconnect();
  });

  it('a change of status or edit mode renders once and touches only the box and the panel', async () => {
    await mountCounted();
    buttonRenders.count = 0;
    await emit('status', 2);
    expect(countCommits()).toBe(1);
    expect(touched()).toEqual(['corvane-box']);
    expect(buttonRenders.count).toBe(0);
    await emit('edit_mode', true);
    expect(countCommits()).toBe(1);
    expect(touched().sort()).toEqual(['action-buttons', 'corvane-box']);
    expect(buttonRenders.count).toBe(3);
    observer.disconnect();
  });
});
