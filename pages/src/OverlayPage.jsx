import { memo, useEffect, useMemo, useRef, useState } from 'react';
import IconButton from '@mui/material/IconButton';
import CheckIcon from '@mui/icons-material/Check';
import CloseIcon from '@mui/icons-material/Close';
import RestartAltIcon from '@mui/icons-material/RestartAlt';
import { invoke } from './api.js';
import { listenAll, runAction } from './listeners.js';
import { showGoalData, showGoalDiff, GOAL_BOX_GREY } from './overlayWriters.js';
import { installDrag, resetPosition, restorePosition, savePosition } from './overlayPosition.js';

const CELL = { padding: 8 };
const TIME_BLUE = '#A3B4C0';

const ROWS = [
  { label: 'Target', diff: null },
  { label: 'Goal', diff: '+0.00%' },
  { label: 'Best', diff: '+0.00%' },
];

// The handlers write the texts straight into these elements; React renders
// them once and leaves them alone afterwards, since their props never change.
const TimeRow = memo(function TimeRow({ label, diff }) {
  return (
    <div
      id={`${label}-block`}
      style={{
        display: 'flex',
        flexWrap: 'wrap',
        justifyContent: 'flex-start',
        alignItems: 'center',
        alignContent: 'flex-start',
        gap: 8,
        marginBottom: 8,
        opacity: 0.7,
      }}
    >
      <div
        style={{
          ...CELL,
          background: 'black',
          color: 'white',
          textTransform: 'uppercase',
          minWidth: 70,
          textAlign: 'right',
        }}
      >
        {label}
      </div>
      <div
        id={`${label}-time`}
        style={{ ...CELL, fontWeight: 'bold', background: TIME_BLUE, minWidth: 80, textAlign: 'center' }}
      >
        --:--.---
      </div>
      <div
        id={`${label}-diff`}
        style={{ ...CELL, background: TIME_BLUE, minWidth: 65, display: diff ? undefined : 'none' }}
      >
        {diff}
      </div>
    </div>
  );
});

const GoalBox = memo(function GoalBox() {
  return (
    <div
      id="goalDiff"
      style={{
        fontWeight: 'bold',
        textAlign: 'center',
        backgroundColor: GOAL_BOX_GREY,
        color: 'white',
        padding: 4,
        marginBottom: 8,
        width: 271,
        fontSize: 28,
        lineHeight: '32px',
        opacity: 0.7,
      }}
    >
      -
    </div>
  );
});

// Redrawn only when it shows or hides, not at every change of status.
const EditPanel = memo(function EditPanel({ visible, onKeep, onDiscard, onReset }) {
  const icon = { width: 100, height: 100 };
  return (
    <div
      id="action-buttons"
      style={{
        zIndex: 999,
        display: visible ? 'flex' : 'none',
        gap: 20,
        position: 'absolute',
        top: '45%',
        left: '45%',
        background: GOAL_BOX_GREY,
        padding: 20,
        borderRadius: 20,
        opacity: 0.8,
      }}
    >
      <IconButton color="success" aria-label="keep" onClick={onKeep}>
        <CheckIcon style={icon} />
      </IconButton>
      <IconButton color="error" aria-label="discard" onClick={onDiscard}>
        <CloseIcon style={icon} />
      </IconButton>
      <IconButton color="info" aria-label="reset" onClick={onReset}>
        <RestartAltIcon style={icon} />
      </IconButton>
    </div>
  );
});

export default function Overlay() {
  const [status, setStatus] = useState(0);
  const [editMode, setEditMode] = useState(false);
  const lapValid = useRef(true);
  const box = useRef(null);

  useEffect(() => {
    lapValid.current = true;
    const stop = listenAll([
      ['goal_diff', (e) => showGoalDiff(e.payload, lapValid.current)],
      ['graphic', (e) => { lapValid.current = e.payload.is_valid_lap; }],
      ['status', (e) => setStatus(e.payload)],
      [
        'goal_data',
        (e) => {
          if (e.payload.target_time) setStatus(2);
          showGoalData(e.payload);
        },
      ],
      ['edit_mode', (e) => setEditMode(e.payload)],
    ]);
    installDrag(box.current);
    restorePosition(box.current);
    return stop;
  }, []);

  // Each panel button acts only once the window lets the mouse through again.
  const panel = useMemo(() => {
    const leaveEditMode = (step) => () =>
      runAction(async () => {
        await invoke('edit_mode', { value: false });
        step(box.current);
        setEditMode(false);
      });
    return {
      onKeep: leaveEditMode(savePosition),
      onDiscard: leaveEditMode(restorePosition),
      onReset: leaveEditMode(resetPosition),
    };
  }, []);

  return (
    <div style={{ position: 'absolute', top: 0, left: 0, bottom: 0, right: 0 }}>
      <div
        id="corvane-box"
        ref={box}
        style={{
          display: status === 2 || editMode ? 'block' : 'none',
          position: 'absolute',
          left: 'calc(50% - 279px)',
          top: 0,
          width: 279,
          border: editMode ? '2px solid red' : 'none',
          cursor: 'move',
          opacity: 1,
        }}
      >
        <GoalBox />
        {ROWS.map((row) => (
          <TimeRow key={row.label} label={row.label} diff={row.diff} />
        ))}
      </div>
      <EditPanel visible={editMode} {...panel} />
    </div>
  );
}
