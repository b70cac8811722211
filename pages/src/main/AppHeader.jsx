import AppBar from '@mui/material/AppBar';
import Box from '@mui/material/Box';
import IconButton from '@mui/material/IconButton';
import Toolbar from '@mui/material/Toolbar';
import Typography from '@mui/material/Typography';
import HelpIcon from '@mui/icons-material/Help';
import SettingsIcon from '@mui/icons-material/Settings';

export default function AppHeader({ onLogo, onHelp, onSettings }) {
  return (
    <AppBar position="static" color="transparent" elevation={0} sx={{ my: '5px' }}>
      <Toolbar>
        <Typography variant="h6">
          <img
            src="/Tarnel-logos_white.png"
            alt="Tarnel"
            height={50}
            style={{ cursor: 'pointer' }}
            onClick={onLogo}
          />
        </Typography>
        <Box sx={{ flexGrow: 1 }} />
        <Box sx={{ display: 'flex' }}>
          <IconButton size="large" color="inherit" aria-label="help" onClick={onHelp}>
            <HelpIcon />
          </IconButton>
          <IconButton size="large" color="inherit" aria-label="settings" onClick={onSettings}>
            <SettingsIcon />
          </IconButton>
        </Box>
      </Toolbar>
    </AppBar>
  );
}
