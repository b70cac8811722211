import { useCallback, useEffect, useRef, useState } from 'react';
import Container from '@mui/material/Container';
import CssBaseline from '@mui/material/CssBaseline';
import Grid from '@mui/material/Grid';
import Paper from '@mui/material/Paper';
import { invoke, openLink } from './api.js';
import { listenAll, runAction } from './listeners.js';
import { settings } from './settings.js';
import { computeSummary, findRecord } from './summary.js';
import { EMPTY_TIME, openingText, timesToSave } from './editorTimes.js';
import { DEFAULT_CAR, TRACKS } from './vocabulary.js';
import AppHeader from './main/AppHeader.jsx';
import CarSelect from './main/CarSelect.jsx';
import HelpDialog from './main/HelpDialog.jsx';
import RecordsTable from './main/RecordsTable.jsx';
import SearchBox from './main/SearchBox.jsx';
import SummaryBar from './main/SummaryBar.jsx';

const NO_SUMMARY = { average: 0, best: 0, worst: 0 };

const LINKS = {
  site: settings.makerSite,
  mail: `mailto:${settings.contactMail}`,
  profile: settings.profilePage,
};

function openQuietly(url) {
  openLink(url).catch(() => {});
}

export default function App() {
  const [records, setRecords] = useState([]);
  const [car, setCar] = useState(DEFAULT_CAR);
  const [pair, setPair] = useState(null);
  const [targetText, setTargetText] = useState(EMPTY_TIME);
  const [bestText, setBestText] = useState(EMPTY_TIME);
  // The texts the open editor started from, to tell a field left alone.
  const [opening, setOpening] = useState({ target: EMPTY_TIME, best: EMPTY_TIME });
  const [search, setSearch] = useState('');
  const [helpOpen, setHelpOpen] = useState(false);
  const [targetError, setTargetError] = useState(false);
  const [summary, setSummary] = useState(NO_SUMMARY);
  // A reply computes the summary for the car selected when it arrives.
  const carRef = useRef(DEFAULT_CAR);

  const reload = useCallback(async () => {
    const list = await invoke('get_records');
    setRecords(list);
    setSummary(computeSummary(list, carRef.current));
  }, []);

  useEffect(() => {
    runAction(reload);
    const stop = listenAll([['new_data', () => runAction(reload)]]);
    const stored = localStorage.getItem('car');
    if (stored) {
      carRef.current = stored;
      setCar(stored);
    }
    return stop;
  }, [reload]);

  const selectCar = (key) => {
    carRef.current = key;
    setCar(key);
    setSummary(computeSummary(records, key));
    localStorage.setItem('car', key);
  };

  const openEditor = useCallback(
    (track, record) => {
      const texts = { target: openingText(record?.target_time), best: openingText(record?.best_time) };
      setTargetText(texts.target);
      setBestText(texts.best);
      setOpening(texts);
      setPair({ track, car });
      setTargetError(false);
    },
    [car],
  );

  const cancel = () => {
    setPair(null);
    setTargetError(false);
  };

  const save = (track) =>
    runAction(async () => {
      // The record file may hold the pair in other letter case; the update
      // must name it as stored to reach the row.
      const stored = findRecord(records, track, car);
      const times = timesToSave({ target: targetText, best: bestText }, opening, stored);
      if (times?.targetError) {
        setTargetError(true);
        return;
      }
      if (times === null) return;
      const { targetTime, bestTime } = times;
      if (stored) {
        await invoke('update_record', { track: stored.track, car: stored.car, targetTime, bestTime });
      } else {
        await invoke('add_record', { track, car, targetTime, bestTime });
      }
      setTargetError(false);
      await reload();
      setPair(null);
      await invoke('new_data');
    });

  const lowerSearch = search.toLowerCase();
  const tracks = TRACKS.filter((t) => t.name.toLowerCase().includes(lowerSearch));
  const editor = {
    pair,
    targetText,
    bestText,
    targetError,
    setTargetText,
    setBestText,
    open: openEditor,
    cancel,
    save,
  };

  return (
    <>
      <CssBaseline />
      <AppHeader
        onLogo={() => openQuietly(LINKS.site)}
        onHelp={() => setHelpOpen(true)}
        onSettings={() => runAction(() => invoke('edit_mode', { value: true }))}
      />
      <Container>
        <Grid container>
          <Grid size={12}>
            <SummaryBar summary={summary} />
          </Grid>
          <Grid container size={12} sx={{ alignItems: 'center' }}>
            <Grid size={6}>
              <SearchBox value={search} onChange={setSearch} />
            </Grid>
            <Grid size={6}>
              <CarSelect value={car} onChange={selectCar} />
            </Grid>
          </Grid>
          <Grid container size={12} spacing={2}>
            <Grid size={12}>
              <Paper>
                <RecordsTable
                  tracks={tracks}
                  records={records}
                  car={car}
                  summaryBest={summary.best}
                  editor={editor}
                />
              </Paper>
            </Grid>
          </Grid>
        </Grid>
      </Container>
      <HelpDialog
        open={helpOpen}
        onClose={() => setHelpOpen(false)}
        onLink={openQuietly}
        links={LINKS}
        year={new Date().getFullYear()}
      />
    </>
  );
}
