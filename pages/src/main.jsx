import { createRoot } from 'react-dom/client';
import { ThemeProvider } from '@mui/material/styles';
import App from './App.jsx';
import { reportPageView } from './analytics.js';
import { settings } from './settings.js';
import { theme } from './theme.js';
import './main.css';

// The page view goes out before anything is drawn.
reportPageView(settings.measurementId);
createRoot(document.getElementById('root')).render(
  <ThemeProvider theme={theme}>
    <App />
  </ThemeProvider>,
);
