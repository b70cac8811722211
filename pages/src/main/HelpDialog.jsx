import Dialog from '@mui/material/Dialog';
import DialogActions from '@mui/material/DialogActions';
import DialogContent from '@mui/material/DialogContent';
import DialogTitle from '@mui/material/DialogTitle';
import IconButton from '@mui/material/IconButton';
import Link from '@mui/material/Link';
import { styled } from '@mui/material/styles';
import CloseIcon from '@mui/icons-material/Close';
import MailIcon from '@mui/icons-material/Mail';
import XIcon from '@mui/icons-material/X';

const StyledDialog = styled(Dialog)(({ theme }) => ({
  '& .MuiDialogContent-root': { padding: theme.spacing(2) },
  '& .MuiDialogActions-root': { padding: theme.spacing(1) },
}));

const STEPS = [
  'Set ACC to windowed mode for the overlay to be visible',
  'Make sure the overlay window is active',
  'Set your target times and/or current best times',
  'Drive a valid lap to make the prediction available',
  'The times will automatically update',
];

// links: { site, mail, profile } opened with the system's default handler.
export default function HelpDialog({ open, onClose, onLink, links, year }) {
  return (
    <StyledDialog open={open} onClose={onClose} aria-labelledby="customized-dialog-title">
      <DialogTitle sx={{ m: 0, p: 2 }} id="customized-dialog-title">
        How to use
      </DialogTitle>
      <IconButton
        aria-label="close"
        onClick={onClose}
        sx={(theme) => ({ position: 'absolute', right: 8, top: 8, color: theme.palette.grey[500] })}
      >
        <CloseIcon />
      </IconButton>
      <DialogContent dividers>
        <ol>
          {STEPS.map((step) => (
            <li key={step}>{step}</li>
          ))}
        </ol>
      </DialogContent>
      <Link component="button" color="inherit" underline="hover" onClick={() => onLink(links.site)}>
        Tarnel {year}
      </Link>
      <DialogActions sx={{ display: 'flex' }}>
        <IconButton size="large" color="inherit" aria-label="mail" onClick={() => onLink(links.mail)}>
          <MailIcon />
        </IconButton>
        <IconButton size="large" color="inherit" aria-label="x" onClick={() => onLink(links.profile)}>
          <XIcon />
        </IconButton>
      </DialogActions>
    </StyledDialog>
  );
}
