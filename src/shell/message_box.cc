/*
 * Shows the program's modal message and question boxes on Qt. ShowInfoBox and AskYesNoBox reuse
 * one lazily made TMyMsgBox, and fall back to a stack-local box when Busy() says that one is still
 * inside its own Run. Run fills the single dialog for either kind by switching which of its three
 * buttons show, then sizes it to the text and runs a nested event loop. For that span,
 * NormalTopMosts keeps always-on-top windows normal.
 */
#include "shell/message_box.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QVBoxLayout>
#include <memory>

#include "shell/message_box_text.h"
#include "shell/qt_text.h"
#include "shell/server_end.h"

namespace fidora {

namespace {

constexpr int kBoxWidth = 380;
constexpr int kIconSize = 32;
constexpr int kCentredLines = 3;  // messages with fewer lines are centred

// Kept apart from SharedBox so that the capture-free post routine can reach and reset the same
// static box.
std::unique_ptr<TMyMsgBox>& SharedBoxSlot() {
  static std::unique_ptr<TMyMsgBox> box;
  return box;
}

TMyMsgBox& SharedBox() {
  std::unique_ptr<TMyMsgBox>& box = SharedBoxSlot();
  if (!box) {
    box = std::make_unique<TMyMsgBox>();
    // Widgets must go before the application object does.
    qAddPostRoutine([] { SharedBoxSlot().reset(); });
  }
  return *box;
}

QPushButton* AddButton(QHBoxLayout& row, const char* text) {
  auto* button = new QPushButton(QString::fromLatin1(text));
  row.addWidget(button);
  return button;
}

void CentreOnScreen(QWidget& widget) {
  const QScreen* screen = QGuiApplication::primaryScreen();
  if (!screen) return;
  QRect frame = widget.frameGeometry();
  frame.moveCenter(screen->availableGeometry().center());
  widget.move(frame.topLeft());
}

QStyle::StandardPixmap IconFor(TMyMsgBox::BoxKind kind, std::string_view caption) {
  if (kind == TMyMsgBox::BoxKind::YesNo) return QStyle::SP_MessageBoxQuestion;
  return IsFailureCaption(caption) ? QStyle::SP_MessageBoxWarning
                                   : QStyle::SP_MessageBoxInformation;
}

}  // namespace

// A case-sensitive substring search: "Startup Error" and "Cannot save" match, "error" does not.
bool IsFailureCaption(std::string_view caption) {
  for (std::string_view word : {"Error", "Failed", "Cannot", "Could not"})
    if (caption.find(word) != std::string_view::npos) return true;
  return false;
}

// Builds all three buttons once, and Run hides the ones the kind does not use. OK and Yes both
// accept, No rejects, and Run maps the result.
TMyMsgBox::TMyMsgBox() {
  setObjectName(QStringLiteral("MyMsgBox"));
  setModal(true);
  auto* layout = new QVBoxLayout(this);
  auto* body = new QHBoxLayout;
  icon_ = new QLabel;
  icon_->setObjectName(QStringLiteral("lblIcon"));
  icon_->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
  body->addWidget(icon_);
  message_ = new QLabel;
  message_->setObjectName(QStringLiteral("lblMessage"));
  message_->setWordWrap(true);
  message_->setTextFormat(Qt::PlainText);
  body->addWidget(message_, 1);
  layout->addLayout(body, 1);
  auto* row = new QHBoxLayout;
  row->addStretch();
  ok_ = AddButton(*row, "OK");
  yes_ = AddButton(*row, "Yes");
  no_ = AddButton(*row, "&No");
  row->addStretch();
  layout->addLayout(row);
  connect(ok_, &QPushButton::clicked, this, &QDialog::accept);
  connect(yes_, &QPushButton::clicked, this, &QDialog::accept);
  connect(no_, &QPushButton::clicked, this, &QDialog::reject);
  setFixedWidth(kBoxWidth);
}

bool TMyMsgBox::Run(std::string_view message, std::string_view caption, BoxKind kind,
                    DefaultButton default_answer) {
  // Once the server is ending, both kinds return false without showing anything; AskYesNoBox
  // passes that on as No.
  if (ServerEnding()) return false;
  const bool question = kind == BoxKind::YesNo;
  setWindowTitle(FromProtocolText(caption));
  icon_->setPixmap(style()->standardIcon(IconFor(kind, caption)).pixmap(kIconSize, kIconSize));
  const QString text = FromProtocolText(MessageBoxText(message));
  message_->setText(text);
  // Only explicit line breaks are counted, not those made by word-wrap: "a\nb" is 2 lines and
  // centred, while three lines are aligned left.
  message_->setAlignment(
      (text.count(QLatin1Char('\n')) + 1 < kCentredLines ? Qt::AlignHCenter : Qt::AlignLeft) |
      Qt::AlignVCenter);
  ok_->setVisible(!question);
  yes_->setVisible(question);
  no_->setVisible(question);
  // Enter presses the default button; Esc rejects, which a message takes as OK.
  const bool yes_default = question && default_answer == DefaultButton::Yes;
  ok_->setDefault(!question);
  yes_->setDefault(yes_default);
  no_->setDefault(question && !yes_default);
  (question ? (yes_default ? yes_ : no_) : ok_)->setFocus();
  // As high as the wrapped text needs, at the fixed width.
  // (The layout's cached heights still describe the previous message.)
  layout()->invalidate();
  // With word-wrap the label's height depends on its width, so the height is asked for at the
  // fixed 380 pixels.
  setFixedHeight(layout()->totalHeightForWidth(kBoxWidth));
  CentreOnScreen(*this);

  const NormalTopMosts normal(this);
  // busy_ is true exactly while exec's nested loop runs, so a ShowInfoBox or AskYesNoBox reached
  // from an event in that loop sees the shared box as taken.
  busy_ = true;
  const int result = exec();
  busy_ = false;
  hide();
  // A message returns true even when closed with Esc, since only a question looks at the dialog
  // result.
  return question ? result == QDialog::Accepted : true;
}

void ShowInfoBox(std::string_view message, std::string_view caption) {
  TMyMsgBox& shared = SharedBox();
  if (!shared.Busy()) {
    shared.Run(message, caption, TMyMsgBox::BoxKind::Info);
    return;
  }
  // The earlier call sits below this one and cannot return first: once its box is closed,
  // this message takes a box of its own.
  while (shared.isVisible() && !ServerEnding())
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  // Reached once the outer box is hidden. Closing it hides it at once, although its Run returns
  // only after this call does, hence the wait on visibility rather than on Busy.
  TMyMsgBox temporary;
  temporary.Run(message, caption, TMyMsgBox::BoxKind::Info);
}

bool AskYesNoBox(std::string_view message, std::string_view caption,
                 TMyMsgBox::DefaultButton default_answer) {
  TMyMsgBox& shared = SharedBox();
  // A question does not wait for the outer box; a second box opens on top at once.
  if (!shared.Busy())
    return shared.Run(message, caption, TMyMsgBox::BoxKind::YesNo, default_answer);
  TMyMsgBox temporary;
  return temporary.Run(message, caption, TMyMsgBox::BoxKind::YesNo, default_answer);
}

NormalTopMosts::NormalTopMosts(const QWidget* except) {
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (widget == except || !widget->isVisible() ||
        !widget->windowFlags().testFlag(Qt::WindowStaysOnTopHint))
      continue;
    // Changing the flag of a shown widget hides it, hence show() again. The QPointer lets the
    // destructor skip a window deleted in the meantime.
    widget->setWindowFlag(Qt::WindowStaysOnTopHint, false);
    widget->show();
    lowered_.emplace_back(widget);
  }
}

NormalTopMosts::~NormalTopMosts() {
  for (const QPointer<QWidget>& widget : lowered_) {
    if (!widget) continue;
    widget->setWindowFlag(Qt::WindowStaysOnTopHint, true);
    widget->show();
  }
}

}  // namespace fidora
