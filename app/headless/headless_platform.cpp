#include "app/headless/headless_platform.h"

#include <QCoreApplication>

#include "app/files/cp1251.h"
#include "app/headless/service_log.h"

namespace mrimbot {

// ---------------------------------------------------------------------------
// List view

THeadlessListView::TItem* THeadlessListView::At(int Index) {
  // Every access by index goes through this check, so a bad index reads as empty and writes
  // nothing. The pointer holds only until the next Append, which may move the items.
  return Index >= 0 && Index < Count() ? &FItems[static_cast<std::size_t>(Index)] : nullptr;
}

const THeadlessListView::TItem* THeadlessListView::At(int Index) const {
  return Index >= 0 && Index < Count() ? &FItems[static_cast<std::size_t>(Index)] : nullptr;
}

std::string THeadlessListView::Caption(int Index) const {
  const TItem* Item = At(Index);
  return Item ? Item->Caption : std::string();
}

void THeadlessListView::SetCaption(int Index, std::string_view Caption) {
  if (TItem* Item = At(Index)) Item->Caption = std::string(Caption);
}

void THeadlessListView::PutSubItem(int Index, int SubIndex, std::string_view Text) {
  TItem* Item = At(Index);
  if (!Item || SubIndex < 0) return;
  const auto Slot = static_cast<std::size_t>(SubIndex);
  // Missing slots in between are filled with empty strings: with one subitem present, writing
  // index 3 grows the list to four and leaves 1 and 2 empty.
  if (Item->SubItems.size() <= Slot) Item->SubItems.resize(Slot + 1);
  Item->SubItems[Slot] = std::string(Text);
}

int THeadlessListView::Append(std::string_view Caption) {
  FItems.push_back({std::string(Caption), {}});
  return Count() - 1;
}

void THeadlessListView::AppendSubItem(int Index, std::string_view Text) {
  if (TItem* Item = At(Index)) Item->SubItems.emplace_back(Text);
}

std::string THeadlessListView::SubItem(int Index, int SubIndex) const {
  const TItem* Item = At(Index);
  if (!Item || SubIndex < 0 || static_cast<std::size_t>(SubIndex) >= Item->SubItems.size())
    return {};
  return Item->SubItems[static_cast<std::size_t>(SubIndex)];
}

int THeadlessListView::SubItemCount(int Index) const {
  const TItem* Item = At(Index);
  return Item ? static_cast<int>(Item->SubItems.size()) : 0;
}

// ---------------------------------------------------------------------------
// Status bar and boxes

void THeadlessStatusBar::SetPanelText(std::string_view Text) {
  if (Text == FText) return;
  FText = std::string(Text);
  LogLine(TLogLevel::Info,
          QCoreApplication::translate("Service", "status: %1").arg(FromCp1251(Text)));
  if (FOnPanelText) FOnPanelText(FromCp1251(Text));
}

void THeadlessStatusBar::ShowTemporaryMessage(std::string_view Text) {
  LogLineCp1251(TLogLevel::Warning, Text);
}

// LogText, when given, replaces Text in the log and is read as UTF-8, not Windows-1251.
void THeadlessStatusBar::ShowNotice(TNoticeLevel Level, std::string_view Text,
                                    std::string_view LogText) {
  const TLogLevel Log = Level == TNoticeLevel::Info ? TLogLevel::Info : TLogLevel::Warning;
  if (LogText.empty())
    LogLineCp1251(Log, Text);
  else
    LogLine(Log, QString::fromUtf8(LogText.data(), static_cast<qsizetype>(LogText.size())));
}

void THeadlessDialogs::ShowMessage(std::string_view Text) {
  LogLineCp1251(TLogLevel::Info, Text);
}

void THeadlessDialogs::ShowError(std::string_view Text) {
  LogLineCp1251(TLogLevel::Error, Text);
}

// ---------------------------------------------------------------------------
// Form

THeadlessForm::THeadlessForm(IDialogs* Boxes) : FBoxes(Boxes) {
  for (int Number = 16; Number <= 30; ++Number)
    if (Number != 25) FLabels[Number].SetText("Label" + std::to_string(Number));
  FStatusBar1.SetPanelText(ToCp1251(u"Оффлайн"));
}

ILabel* THeadlessForm::Label(int Number) {
  const auto It = FLabels.find(Number);
  return It == FLabels.end() ? nullptr : &It->second;
}

void THeadlessForm::RaiseCreate() const {
  if (FOnCreate) FOnCreate();
}

// The action starts as caHide, so closing is allowed unless the handler changes it to caNone; with
// no handler set the result is true.
bool THeadlessForm::RequestClose() const {
  TCloseAction Action = TCloseAction::caHide;
  if (FOnClose) FOnClose(Action);
  return Action != TCloseAction::caNone;
}

}  // namespace mrimbot
