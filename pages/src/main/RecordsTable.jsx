import { memo } from 'react';
import Button from '@mui/material/Button';
import IconButton from '@mui/material/IconButton';
import Paper from '@mui/material/Paper';
import Table from '@mui/material/Table';
import TableBody from '@mui/material/TableBody';
import TableCell from '@mui/material/TableCell';
import TableContainer from '@mui/material/TableContainer';
import TableHead from '@mui/material/TableHead';
import TableRow from '@mui/material/TableRow';
import CheckIcon from '@mui/icons-material/Check';
import CloseIcon from '@mui/icons-material/Close';
import { diffText, findRecord, rowColour } from '../summary.js';
import { formatTime } from '../time.js';
import TimeField from './TimeField.jsx';

function timeText(time) {
  return time ? formatTime(time) : '-';
}

// editor: the open editor's texts and actions, given only to its own row, so
// that typing in it redraws that row alone.
const RecordRow = memo(function RecordRow({ track, record, colour, onOpen, editor }) {
  const editing = editor !== undefined;
  const percent = record?.target_diff_percent;
  return (
    <TableRow sx={{ '&:last-child td, &:last-child th': { border: 0 } }}>
      <TableCell component="th" scope="row">
        {track.name}
      </TableCell>
      <TableCell align="right">
        {editing ? (
          <TimeField
            name="targetTime"
            value={editor.targetText}
            error={editor.targetError}
            onChange={editor.setTargetText}
          />
        ) : (
          timeText(record?.target_time)
        )}
      </TableCell>
      <TableCell align="right">
        {editing ? (
          <TimeField name="bestTime" value={editor.bestText} onChange={editor.setBestText} />
        ) : (
          timeText(record?.best_time)
        )}
      </TableCell>
      <TableCell align="right" style={{ color: colour }}>
        {diffText(percent)}
      </TableCell>
      <TableCell align="right">
        {editing ? (
          <>
            <IconButton size="small" color="success" aria-label="save" onClick={() => editor.save(track.key)}>
              <CheckIcon />
            </IconButton>
            <IconButton size="small" color="error" aria-label="cancel" onClick={editor.cancel}>
              <CloseIcon />
            </IconButton>
          </>
        ) : (
          <Button variant="contained" color="primary" size="small" onClick={() => onOpen(track.key, record)}>
            Set time
          </Button>
        )}
      </TableCell>
    </TableRow>
  );
});

// tracks: the rows to show; editor: the open editor's pair, texts and actions
// (its open action must keep its identity while the car stays).
export default function RecordsTable({ tracks, records, car, summaryBest, editor }) {
  return (
    <TableContainer component={Paper}>
      <Table aria-label="simple table">
        <TableHead>
          <TableRow>
            <TableCell>Track</TableCell>
            <TableCell align="right">Target time</TableCell>
            <TableCell align="right">Best time</TableCell>
            <TableCell align="right">Diff</TableCell>
            <TableCell align="right">Actions</TableCell>
          </TableRow>
        </TableHead>
        <TableBody>
          {tracks.map((track) => {
            const record = findRecord(records, track.key, car);
            return (
              <RecordRow
                key={track.key}
                track={track}
                record={record}
                colour={rowColour(record?.target_diff_percent, summaryBest)}
                onOpen={editor.open}
                editor={editor.pair?.track === track.key && editor.pair?.car === car ? editor : undefined}
              />
            );
          })}
        </TableBody>
      </Table>
    </TableContainer>
  );
}
