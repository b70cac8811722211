import FormControl from '@mui/material/FormControl';
import InputLabel from '@mui/material/InputLabel';
import MenuItem from '@mui/material/MenuItem';
import Select from '@mui/material/Select';
import { CARS } from '../vocabulary.js';

export default function CarSelect({ value, onChange }) {
  return (
    <FormControl sx={{ mb: '10px', float: 'right' }}>
      <InputLabel id="car-select-label">Car</InputLabel>
      <Select
        labelId="car-select-label"
        id="car-select"
        label="Car"
        value={value}
        onChange={(e) => onChange(e.target.value)}
      >
        {CARS.map((car) => (
          <MenuItem key={car.key} value={car.key}>
            {car.name}
          </MenuItem>
        ))}
      </Select>
    </FormControl>
  );
}
