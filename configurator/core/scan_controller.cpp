/*
 * Runs one scan and keeps its window up to date. Start opens the stream, whose handlers feed the
 * model; the operator's actions change the selection, stop the stream or write a find into the
 * row. Changes that the window must show end in Show, which rebuilds the whole screen from the
 * model, the selection and the last refusal. open_ tells whether the stream still has to be
 * stopped.
 */
#include "scan_controller.h"

#include "scan_texts.h"

namespace ostrel::configurator {

// model_ reads offer_.device, not the parameter, which has been moved from by then; this needs
// offer_ declared before model_.
ScanController::ScanController(EditingController& editing, std::unique_ptr<StreamChannel> stream, ScanView& view,
                               ScanOffer offer, ScanLimits limits)
    : editing_(editing),
      stream_(std::move(stream)),
      view_(view),
      offer_(std::move(offer)),
      limits_(std::move(limits)),
      model_(offer_.device) {}

ScanController::~ScanController() {
  if (open_) stream_->Stop();
}

void ScanController::Start() {
  control::Request request{std::string(control::kScanVerb)};
  request.options["device"] = offer_.device;
  if (!limits_.speeds.empty()) request.options["speeds"] = limits_.speeds;
  if (limits_.units) request.options["units"] = {limits_.units->first, limits_.units->second};
  // Set before Open, so that an end reported from within that call would not be overwritten.
  open_ = true;
  StreamHandlers handlers;
  handlers.lines = [this](std::vector<std::string> lines, std::size_t skipped) {
    model_.LinesLost(skipped);
    for (const std::string& line : lines) model_.LineReceived(line);
    Show();
  };
  handlers.ended = [this](const platform::CallResult& result) {
    open_ = false;
    model_.StreamEnded(result);
    Show();
  };
  stream_->Open(std::move(request), kAnswerDeadline, std::move(handlers));
  Show();
}

void ScanController::StopPressed() {
  if (!open_) return;
  EndStream();
  Show();
}

void ScanController::FoundSelected(std::optional<std::size_t> index) {
  // An index past the finds clears the selection, so ApplyPressed can use selected_ unchecked.
  // Finds are only ever added, so it stays valid.
  selected_ = index && *index < model_.Found().size() ? index : std::nullopt;
  Show();
}

void ScanController::ApplyPressed() {
  if (selected_) Apply(*selected_);
}

void ScanController::FoundActivated(std::size_t index) {
  if (index < model_.Found().size()) Apply(index);
}

void ScanController::Closing() {
  if (open_) EndStream();
}

// The model is marked stopped here as well as the stream, and its finds stay, so one can still be
// applied afterwards.
void ScanController::EndStream() {
  open_ = false;
  stream_->Stop();
  model_.Stopped();
}

void ScanController::Apply(std::size_t index) {
  // On a refusal the window stays open and the stream goes on, so another find can be picked.
  if (!editing_.ScanFindChosen(offer_.row, offer_.device, model_.Found()[index])) {
    refusal_ = editing_.StatusText();
    Show();
    return;
  }
  // The line has its settings: what the search would still find is moot.
  Closing();
  // Kept as the last step, after the stream has ended: no member is used once the view has been
  // told to close.
  view_.CloseScan();
}

void ScanController::Show() {
  ScanScreen screen;
  screen.title = scan_texts::Title(offer_.device, offer_.row);
  screen.percent = model_.Percent();
  screen.progress = scan_texts::ProgressLine(model_);
  screen.now = scan_texts::NowLine(model_);
  screen.state = refusal_.empty() ? scan_texts::StateLine(model_) : refusal_;
  for (const ScanFind& found : model_.Found()) screen.found.push_back(scan_texts::FoundCells(found));
  screen.stop_enabled = model_.Active();
  screen.apply_enabled = selected_.has_value();
  view_.ShowScan(screen);
}

}  // namespace ostrel::configurator
