#include "report.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <sstream>

namespace ostrel::bench {

namespace {

constexpr std::array<const char*, 10> kHeader = {"figure",     "ours",      "socat",      "bare",   "floor",
                                                 "ours/socat", "ours/bare", "ours/floor", "target", "met"};

std::string Number(std::optional<double> value, int decimals) {
  if (!value) return "";
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, *value);
  return text;
}

std::string Ratio(std::optional<double> a, std::optional<double> b) {
  if (!a || !b || *b == 0) return "";
  return Number(*a / *b, 2);
}

std::vector<std::string> Cells(const Figure& f) {
  return {f.name,
          Number(f.ours, f.decimals),
          Number(f.socat, f.decimals),
          Number(f.bare, f.decimals),
          Number(f.floor, f.decimals),
          Ratio(f.ours, f.socat),
          Ratio(f.ours, f.bare),
          Ratio(f.ours, f.floor),
          f.target,
          f.met ? (*f.met ? "yes" : "NO") : ""};
}

std::string CsvField(const std::string& text) {
  if (text.find_first_of(",\"") == std::string::npos) return text;
  std::string quoted = "\"";
  for (const char c : text) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
  return quoted + "\"";
}

// Display width of UTF-8 text: its code points.
std::size_t Width(const std::string& text) {
  return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

}  // namespace

std::string Report::Text() const {
  std::vector<std::vector<std::string>> rows{{kHeader.begin(), kHeader.end()}};
  for (const auto& f : figures_) rows.push_back(Cells(f));
  std::vector<std::size_t> widths(kHeader.size(), 0);
  for (const auto& row : rows) {
    for (std::size_t c = 0; c < row.size(); ++c) widths[c] = std::max(widths[c], Width(row[c]));
  }
  std::ostringstream out;
  for (const auto& row : rows) {
    for (std::size_t c = 0; c < row.size(); ++c) {
      const std::string pad(widths[c] - Width(row[c]), ' ');
      out << (c == 0 ? row[c] + pad : "  " + pad + row[c]);
    }
    out << '\n';
  }
  return out.str();
}

std::string Report::Markdown() const {
  std::ostringstream out;
  out << "| Figure | ours | socat | bare | floor | ours/socat | ours/bare | ours/floor | target | met |\n";
  out << "|---|--:|--:|--:|--:|--:|--:|--:|---|---|\n";
  for (const auto& f : figures_) {
    out << '|';
    for (const auto& cell : Cells(f)) out << ' ' << cell << " |";
    out << '\n';
  }
  return out.str();
}

std::string Report::Csv() const {
  std::ostringstream out;
  for (std::size_t c = 0; c < kHeader.size(); ++c) out << (c ? "," : "") << kHeader[c];
  out << '\n';
  for (const auto& f : figures_) {
    const auto cells = Cells(f);
    for (std::size_t c = 0; c < cells.size(); ++c) out << (c ? "," : "") << CsvField(cells[c]);
    out << '\n';
  }
  return out.str();
}

std::string Report::QuantilesCsv() const {
  std::ostringstream out;
  out << "panel,label,percentile,microseconds\n";
  std::vector<double> percentiles;
  for (int i = 1; i <= 198; ++i) percentiles.push_back(i * 0.5);
  for (const double p : {99.5, 99.8, 99.9, 100.0}) percentiles.push_back(p);
  for (const auto& d : distributions_) {
    if (d.microseconds.Empty()) continue;
    for (const double p : percentiles) {
      out << CsvField(d.panel) << ',' << CsvField(d.label) << ',' << p << ',' << Number(d.microseconds.Percentile(p), 2)
          << '\n';
    }
  }
  return out.str();
}

}  // namespace ostrel::bench
