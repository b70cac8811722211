import Avatar from '@mui/material/Avatar';
import List from '@mui/material/List';
import ListItem from '@mui/material/ListItem';
import ListItemAvatar from '@mui/material/ListItemAvatar';
import ListItemText from '@mui/material/ListItemText';
import EmojiEventsIcon from '@mui/icons-material/EmojiEvents';
import ShowChartIcon from '@mui/icons-material/ShowChart';
import ThumbDownOffAltIcon from '@mui/icons-material/ThumbDownOffAlt';
import { summaryText } from '../summary.js';

const ITEMS = [
  { key: 'average', word: 'Average', Icon: ShowChartIcon },
  { key: 'best', word: 'Best', Icon: EmojiEventsIcon },
  { key: 'worst', word: 'Worst', Icon: ThumbDownOffAltIcon },
];

export default function SummaryBar({ summary }) {
  if (ITEMS.every(({ key }) => summary[key] === 0)) return null;
  return (
    <List
      sx={{
        width: '100%',
        bgcolor: 'background.paper',
        display: 'flex',
        flexDirection: 'row',
        justifyContent: 'space-around',
      }}
    >
      {ITEMS.filter(({ key }) => summary[key] !== 0).map(({ key, word, Icon }) => (
        <ListItem key={key} sx={{ width: 'auto' }}>
          <ListItemAvatar>
            <Avatar>
              <Icon />
            </Avatar>
          </ListItemAvatar>
          <ListItemText primary={summaryText(summary[key])} secondary={word} />
        </ListItem>
      ))}
    </List>
  );
}
