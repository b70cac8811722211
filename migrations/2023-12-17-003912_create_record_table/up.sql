CREATE TABLE record (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  track VARCHAR(255) NOT NULL,
  target_time BIGINT NOT NULL,
  best_time BIGINT,
  car VARCHAR(255) NOT NULL,
  created_at TIMESTAMP WITH TIME ZONE NOT NULL DEFAULT CURRENT_TIMESTAMP
);

CREATE INDEX track_idx ON record (track);
CREATE INDEX car_idx ON record (car);

CREATE UNIQUE INDEX track_car_idx ON record (track, car);
