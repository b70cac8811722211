import { createRoot } from 'react-dom/client';
import { ThemeProvider } from '@mui/material/styles';
import Overlay from './OverlayPage.jsx';
import { theme } from './theme.js';

// No baseline reset and no background: the window is transparent wherever
// the box draws nothing.
createRoot(document.getElementById('root')).render(
  <ThemeProvider theme={theme}>
    <Overlay />
  </ThemeProvider>,
);
