#include "opaque_shape.h"

#include <cstddef>
#include <numeric>

namespace corvane::shell {

namespace {

// A run of clear pixels in one row: [begin, end).
struct Run {
  int begin, end;
};

int find(std::vector<int>& parent, int i) {
  while (parent[i] != i) {
    parent[i] = parent[parent[i]];
    i = parent[i];
  }
  return i;
}

}  // namespace

std::vector<Rect> opaque_shape(const uint8_t* pixels, int width, int height, int stride, int x,
                               int y) {
  std::vector<Rect> shape;
  if (width <= 0 || height <= 0) return shape;

  // The clear runs of every row, then the runs joined to the ones they touch
  // in the row above: a run joined to the edge is outside.
  std::vector<Run> runs;
  std::vector<int> row_start(height + 1);
  for (int row = 0; row < height; ++row) {
    row_start[row] = static_cast<int>(runs.size());
    const auto* line =
        reinterpret_cast<const uint32_t*>(pixels + static_cast<std::size_t>(row) * stride);
    int col = 0;
    while (col < width) {
      while (col < width && (line[col] >> 24) != 0)
        ++col;
      if (col == width) break;
      const int begin = col;
      while (col < width && (line[col] >> 24) == 0)
        ++col;
      runs.push_back({begin, col});
    }
  }
  row_start[height] = static_cast<int>(runs.size());

  const int edge = static_cast<int>(runs.size());  // one node stands for the outside
  std::vector<int> parent(runs.size() + 1);
  std::iota(parent.begin(), parent.end(), 0);
  auto join = [&](int a, int b) { parent[find(parent, a)] = find(parent, b); };
  for (int row = 0; row < height; ++row) {
    for (int i = row_start[row]; i < row_start[row + 1]; ++i) {
      if (row == 0 || row == height - 1 || runs[i].begin == 0 || runs[i].end == width)
        join(i, edge);
    }
    if (row == 0) continue;
    // Runs of two rows that share a column touch.
    int above = row_start[row - 1];
    for (int i = row_start[row]; i < row_start[row + 1]; ++i) {
      while (above < row_start[row] && runs[above].end <= runs[i].begin)
        ++above;
      for (int j = above; j < row_start[row] && runs[j].begin < runs[i].end; ++j)
        join(i, j);
    }
  }

  // Each row's shape is what its outside runs leave; equal rows in a row make one band.
  std::vector<Rect> band, spans;
  const int outside = find(parent, edge);
  auto flush = [&] { shape.insert(shape.end(), band.begin(), band.end()); };
  for (int row = 0; row < height; ++row) {
    spans.clear();
    int from = 0;
    for (int i = row_start[row]; i < row_start[row + 1]; ++i) {
      if (find(parent, i) != outside) continue;
      if (runs[i].begin > from) spans.push_back({x + from, y + row, runs[i].begin - from, 1});
      from = runs[i].end;
    }
    if (from < width) spans.push_back({x + from, y + row, width - from, 1});
    bool same = band.size() == spans.size() && !band.empty() &&
                band.front().y + band.front().height == y + row;
    for (std::size_t i = 0; same && i < spans.size(); ++i)
      same = spans[i].x == band[i].x && spans[i].width == band[i].width;
    if (same) {
      for (Rect& r : band)
        ++r.height;
    } else {
      flush();
      band = spans;
    }
  }
  flush();
  return shape;
}

}  // namespace corvane::shell
