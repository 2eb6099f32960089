#include "shell/window.h"

#include <QCloseEvent>
#include <QFontDatabase>
#include <QGroupBox>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSvgRenderer>

#include <algorithm>
#include <limits>

#include "shell/accessible.h"
#include "shell/codec.h"
#include "shell/errorbox.h"
#include "shell/keys.h"
#include "shell/titlebar.h"
#include "shell/validator.h"
#include "shell/speechline.h"
#include "generated/texts.h"

// The pictures are compiled into the shell library; a static library's
// resources must be registered by hand or the linker drops them.
static void InitShellResources() { Q_INIT_RESOURCE(resources); }

namespace mirufe {
namespace {

const QColor kSilver(0xC0, 0xC0, 0xC0);
const QColor kInfoBk(0xFF, 0xFF, 0xE1);

QFont UiFont(int pixelSize, bool bold = false) {
  QFont f;
  const QString family = MainWindow::UiFontFamily();
  if (!family.isEmpty()) f.setFamily(family);
  f.setPixelSize(pixelSize);
  f.setBold(bold);
  return f;
}

void SetLabelText(QLabel* label, const std::string& bytes) {
  const QString text = FromCp932(bytes);
  if (label->text() == text) return;
  const QString before = label->text();
  label->setText(text);
  // Labels size themselves to their text; her speech line also wraps it.
  if (auto* line = dynamic_cast<SpeechLine*>(label)) {
    line->Fit();
  } else {
    label->adjustSize();
  }
  AnnounceLabelChange(label, before);
}

// Her face as the window's icon, drawn from the SVG at the usual sizes here
// rather than relying on an SVG icon plugin being installed.
QIcon AppIcon() {
  QIcon icon;
  QSvgRenderer svg(QStringLiteral(":/icons/io.github.mirufe.Mirufe.svg"));
  if (!svg.isValid()) return icon;
  for (int side : {16, 24, 32, 48, 64, 128, 256}) {
    QPixmap pm(side, side);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    svg.render(&p, QRectF(0, 0, side, side));
    p.end();
    icon.addPixmap(pm);
  }
  return icon;
}

}  // namespace

QString MainWindow::UiFontFamily() {
  static const QString family = [] {
    const QStringList installed = QFontDatabase::families();
    const QString preferred[] = {
        QStringLiteral("ＭＳ Ｐゴシック"), QStringLiteral("MS PGothic"),
        QStringLiteral("IPAPGothic"), QStringLiteral("IPA Pゴシック"),
        QStringLiteral("Noto Sans CJK JP"),
    };
    for (const QString& name : preferred) {
      if (installed.contains(name, Qt::CaseInsensitive)) return name;
    }
    return QString();  // the toolkit's default, with its own fallbacks
  }();
  return family;
}

MainWindow::MainWindow(Persona& form, const MonotonicClock& clock, QueuedReport* reports,
                       QWidget* parent, const DesktopTraits& desktop)
    : QWidget(parent),
      form_(form),
      clock_(clock),
      desktop_(desktop),
      reports_(reports),
      reportBox_([this](const std::string& message) { ShowErrorBox(this, message); }) {
  InitShellResources();
  InstallAccessibleFactory();
  setWindowTitle(FromCp932(texts::kTitle));
  setWindowIcon(AppIcon());
  if (desktop_.drawOwnFrame) {
    // Left to the client, Qt's frame would offer maximise on a window of
    // fixed size; hers has only what the window can do.
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    setFixedSize(680, TitleBar::kHeight + 275);
    new TitleBar(this);
    area_ = new QWidget(this);
    area_->setObjectName("ClientArea");
    area_->setGeometry(0, TitleBar::kHeight, 680, 275);
  } else {
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);
    setFixedSize(680, 275);
    area_ = this;
  }

  QPalette pal = palette();
  pal.setColor(QPalette::Window, kSilver);
  pal.setColor(QPalette::WindowText, Qt::black);
  setPalette(pal);
  setAutoFillBackground(true);
  setFont(UiFont(12));

  BuildControls();

  timer_.setSingleShot(true);
  timer_.setTimerType(Qt::PreciseTimer);
  connect(&timer_, &QTimer::timeout, this, &MainWindow::DeliverTick);

  // No handler runs at creation: just show the start state.
  PushState();
  form_.TakeFocusRequests();
  inputLine->setFocus(Qt::OtherFocusReason);
  FollowUserTouch(this);
  ArmTimer();
}

MainWindow::~MainWindow() {
  // The controls go with the QWidget base, after this class's members: the
  // input line must not reach inputText_ (through its validator or a change it
  // reports while going) once inputText_ is gone.
  inputLine->setValidator(nullptr);
  disconnect(inputLine, nullptr, this, nullptr);
}

void MainWindow::BuildControls() {
  // Creation order matters: a later picture lies above an earlier one.
  speech = new SpeechLine(UiFont(16), area_);
  speech->setObjectName("speech");
  speech->setAutoFillBackground(true);  // silver background of its own
  speech->move(112, 48);
  speech->resize(0, 0);

  face = new Picture(QStringLiteral(":/pictures/face-closed.svg"), QColor(0xF4, 0xD8, 0xC8), area_);
  face->setObjectName("face");
  mouthOpen = new Picture(QStringLiteral(":/pictures/face-open.svg"), QColor(0xE8, 0xA8, 0xA0), area_);
  mouthOpen->setObjectName("mouthOpen");

  rank = new QLabel(area_);
  rank->setObjectName("rank");
  rank->setTextFormat(Qt::PlainText);
  rank->setFont(UiFont(13, true));
  rank->move(4, 112);
  rank->resize(0, 0);

  toiletPicture = new Picture(QStringLiteral(":/pictures/toilet.svg"), QColor(0xC0, 0x20, 0x20), area_);
  toiletPicture->setObjectName("toiletPicture");
  showerPicture = new Picture(QStringLiteral(":/pictures/shower.svg"), QColor(0x60, 0xA0, 0xE0), area_);
  showerPicture->setObjectName("showerPicture");
  sleepPicture = new Picture(QStringLiteral(":/pictures/sleep.svg"), QColor(0x10, 0x10, 0x30), area_);
  sleepPicture->setObjectName("sleepPicture");

  inputLine = new QLineEdit(area_);
  inputLine->setObjectName("inputLine");
  inputLine->setGeometry(16, 144, 641, 20);
  {
    QPalette pal = inputLine->palette();
    pal.setColor(QPalette::Base, kInfoBk);
    inputLine->setPalette(pal);
  }
  inputLine->setAttribute(Qt::WA_InputMethodEnabled);
  inputLine->setValidator(new Cp932Validator(inputText_, inputLine));
  inputLine->installEventFilter(this);
  connect(inputLine, &QLineEdit::textChanged, this, [this] { FollowInputLine(); });

  auto makeButton = [this](const char* name, int x, int w) {
    auto* b = new QPushButton(area_);
    b->setObjectName(name);
    b->setGeometry(x, 184, w, 25);
    b->setAutoDefault(false);
    return b;
  };
  talkButton = makeButton("talkButton", 18, 75);
  teachButton = makeButton("teachButton", 107, 75);
  dontTeachButton = makeButton("dontTeachButton", 195, 75);
  monologueButton = makeButton("monologueButton", 284, 75);
  createGuestFileButton = makeButton("createGuestFileButton", 550, 113);
  guestButton = makeButton("guestButton", 373, 75);

  // Holds the pending question; zero width keeps it out of sight, and it
  // takes no focus, so no key can reach a text the user cannot see.
  pendingQuestion = new QLineEdit(area_);
  pendingQuestion->setObjectName("pendingQuestion");
  pendingQuestion->setGeometry(552, 8, 0, 20);
  pendingQuestion->setFocusPolicy(Qt::NoFocus);
  pendingQuestion->setReadOnly(true);

  endGuestButton = makeButton("endGuestButton", 461, 75);

  bokeGroup = new QGroupBox(area_);
  bokeGroup->setObjectName("bokeGroup");
  bokeGroup->setGeometry(123, 216, 434, 49);
  // The caption sits on the frame's top line, as on the classic desktop
  // this window is laid out for; the default style puts it above the frame
  // and squeezes the radio buttons against the bottom edge.
  bokeGroup->setStyleSheet(QStringLiteral(
      "QGroupBox { border: 1px solid #808080; margin-top: 6px; }"
      "QGroupBox::title { subcontrol-origin: margin; subcontrol-position: top left;"
      " left: 8px; padding: 0 2px; }"));
  bokeGroup->setFont(UiFont(12));
  auto makeRadio = [this](const char* name, int x, int w) {
    auto* r = new QRadioButton(bokeGroup);
    r->setObjectName(name);
    r->setGeometry(x, 24, w, 17);
    r->setFont(UiFont(12));  // the group's style sheet would otherwise drop the window's font
    return r;
  };
  strongBoke = makeRadio("strongBoke", 24, 97);
  mildBoke = makeRadio("mildBoke", 192, 89);
  noBoke = makeRadio("noBoke", 344, 73);
  DescribeControls(*this);

  // Buttons that are no tab stops still take the focus when clicked.
  for (QPushButton* b : {createGuestFileButton, guestButton, endGuestButton}) b->setFocusPolicy(Qt::ClickFocus);

  // Tab order: the input line first, then creation order.
  QWidget* chain[] = {inputLine,   talkButton, teachButton, dontTeachButton, monologueButton,      createGuestFileButton,      guestButton,
                      endGuestButton, strongBoke, mildBoke, noBoke};
  for (size_t i = 1; i < std::size(chain); ++i) setTabOrder(chain[i - 1], chain[i]);

  connect(talkButton, &QPushButton::clicked, this, [this] { Dispatch([this] { form_.Talk(); }); });
  connect(teachButton, &QPushButton::clicked, this, [this] { Dispatch([this] { form_.Teach(); }); });
  connect(dontTeachButton, &QPushButton::clicked, this, [this] { Dispatch([this] { form_.DontTeach(); }); });
  connect(monologueButton, &QPushButton::clicked, this, [this] { Dispatch([this] { form_.Monologue(); }); });
  connect(createGuestFileButton, &QPushButton::clicked, this, [this] { Dispatch([this] { form_.CreateGuestFile(); }); });
  connect(guestButton, &QPushButton::clicked, this, [this] { Dispatch([this] { form_.StartGuest(); }); });
  connect(endGuestButton, &QPushButton::clicked, this, [this] { Dispatch([this] { form_.EndGuest(); }); });
  connect(strongBoke, &QRadioButton::clicked, this,
          [this] { Dispatch([this] { form_.ChooseStrongBoke(); }); });
  connect(mildBoke, &QRadioButton::clicked, this,
          [this] { Dispatch([this] { form_.ChooseMildBoke(); }); });
  connect(noBoke, &QRadioButton::clicked, this,
          [this] { Dispatch([this] { form_.ChooseNoBoke(); }); });

  for (QRadioButton* r : {strongBoke, mildBoke, noBoke}) {
    r->installEventFilter(this);
    connect(r, &QRadioButton::toggled, this, &MainWindow::KeepSelectedModeTabStop);
  }
  KeepSelectedModeTabStop();
}

void MainWindow::KeepSelectedModeTabStop() {
  // As in any radio group, Tab lands on the selected mode only (so a screen
  // reader says which one is on) and the arrow keys move between them.
  const bool any = strongBoke->isChecked() || mildBoke->isChecked() || noBoke->isChecked();
  for (QRadioButton* r : {strongBoke, mildBoke, noBoke}) {
    r->setFocusPolicy(r->isChecked() || !any ? Qt::StrongFocus : Qt::ClickFocus);
  }
}

bool MainWindow::BeginHandler() {
  // One handler at a time; none after the window was asked to close.
  if (inHandler_ || closing_) return false;
  inHandler_ = true;
  PullState();
  return true;
}

void MainWindow::EndHandler() {
  inHandler_ = false;
  PushState();
  CarryOutRequests();
  if (form_.CloseRequested() && !closing_) {
    closing_ = true;
    timer_.stop();
    ShowPendingReports();
    close();
    return;
  }
  ArmTimer();
  ShowPendingReports();
}

void MainWindow::DeliverTick() {
  if (!BeginHandler()) return;
  form_.DeliverDueTick();  // runs the tick under the form's own error report
  EndHandler();
}

void MainWindow::FollowInputLine() {
  // Every change the validator let through is applied to the bytes as it
  // happens, while the change is still one piece at the cursor.
  inputText_.Take(inputLine->text(), inputLine->cursorPosition());
}

void MainWindow::PullState() {
  FollowInputLine();
  if (inputLine->text() != inputText_.current().text()) {
    // A change no bytes can stand for slipped past the validator: the line
    // goes back to the text the handler is given, so the two never differ.
    inputLine->setText(inputText_.current().text());
  }
  form_.inputLine.Text = inputText_.current().bytes();
  form_.strongBoke.Checked = strongBoke->isChecked();
  form_.mildBoke.Checked = mildBoke->isChecked();
  form_.noBoke.Checked = noBoke->isChecked();
}

void MainWindow::PushState() {
  // The rank first, so a screen reader reads out a tick's changes in the
  // order the tick made them.
  SetLabelText(rank, form_.rank.Caption);
  SetLabelText(speech, form_.speech.Caption);

  if (form_.inputLine.Text != inputText_.current().bytes()) {
    // Rewritten only on change, so the cursor stays where the user left it.
    inputText_.Reset(form_.inputLine.Text);
    inputLine->setText(inputText_.current().text());
  }
  const QString question = FromCp932(form_.pendingQuestion.Text);
  if (pendingQuestion->text() != question) pendingQuestion->setText(question);
  inputLine->resize(std::max(0, form_.inputLine.Width), inputLine->height());
  pendingQuestion->resize(std::max(0, form_.pendingQuestion.Width), pendingQuestion->height());
  pendingQuestion->setVisible(form_.pendingQuestion.Width > 0);

  // A handler that disables the button holding the focus (Guest and End
  // guest disable themselves) would let the toolkit pass the focus on to the
  // next control, a boke-mode radio button where a Space changes the mode.
  // The focus goes back to the input line instead, so typing can go on.
  QWidget* const focused = focusWidget();
  const std::pair<QPushButton*, const TButton*> buttons[] = {
      {talkButton, &form_.talkButton}, {teachButton, &form_.teachButton}, {dontTeachButton, &form_.dontTeachButton},
      {monologueButton, &form_.monologueButton}, {createGuestFileButton, &form_.createGuestFileButton}, {guestButton, &form_.guestButton},
      {endGuestButton, &form_.endGuestButton},
  };
  for (const auto& [widget, state] : buttons) {
    const QString caption = FromCp932(state->Caption);
    if (widget->text() != caption) widget->setText(caption);
    widget->setEnabled(state->Enabled);
  }
  if (focused != nullptr && !focused->isEnabled()) inputLine->setFocus(Qt::OtherFocusReason);

  const QString groupCaption = FromCp932(form_.bokeGroup.Caption);
  if (bokeGroup->title() != groupCaption) bokeGroup->setTitle(groupCaption);
  const std::pair<QRadioButton*, const TRadioButton*> radios[] = {
      {strongBoke, &form_.strongBoke},
      {mildBoke, &form_.mildBoke},
      {noBoke, &form_.noBoke},
  };
  for (const auto& [widget, state] : radios) {
    const QString caption = FromCp932(state->Caption);
    if (widget->text() != caption) widget->setText(caption);
    // Checking one unchecks the others (the group's own rule).
    if (state->Checked && !widget->isChecked()) widget->setChecked(true);
  }

  const std::pair<Picture*, const TImage*> pictures[] = {
      {face, &form_.face}, {mouthOpen, &form_.mouthOpen}, {toiletPicture, &form_.toiletPicture},
      {showerPicture, &form_.showerPicture}, {sleepPicture, &form_.sleepPicture},
  };
  for (const auto& [widget, state] : pictures) {
    widget->setGeometry(8, 8, std::clamp(state->Width, 0, 4096), Picture::kSize);
    // Hidden, not only narrow: a widget of no width still counts as shown
    // for assistive technology. The mouth-open overlay is left out of what
    // it is told, so it need not report each flap of the mouth.
    if (widget != mouthOpen) widget->setVisible(state->Width > 0);
  }
}

void MainWindow::CarryOutRequests() {
  if (std::optional<TWindowState> request = form_.TakeWindowRequest()) {
    if (*request == TWindowState::wsMinimized) {
      showMinimized();
    } else {
      ComeBack(this, desktop_, [this] { return !closing_; });
    }
  }
  if (form_.TakeFocusRequests() > 0) {
    inputLine->setFocus(Qt::OtherFocusReason);
    focusGiven_ = true;
  }
}

void MainWindow::CallForward(const QByteArray& activationToken) {
  if (closing_) return;
  // Qt hands its next activation request this token, as it does the one a
  // launcher gives a program that it starts.
  if (!activationToken.isEmpty() && desktop_.waylandActivation) {
    qputenv("XDG_ACTIVATION_TOKEN", activationToken);
  }
  ComeBack(this, desktop_, [this] { return !closing_; });
}

void MainWindow::ArmTimer() {
  const std::optional<std::uint64_t> due = form_.NextTimerDue();
  if (!due || closing_) {
    timer_.stop();
    return;
  }
  const std::uint64_t now = clock_.NowMs();
  // 0 ms when a tick is already due, so user events still get their turn
  // between ticks that have piled up behind a slow handler.
  const std::uint64_t wait = *due > now ? *due - now : 0;
  timer_.start(static_cast<int>(std::min<std::uint64_t>(wait, std::numeric_limits<int>::max())));
}

void MainWindow::ShowPendingReports() {
  // A box runs an event loop of its own in which the ticks go on. A report
  // they raise waits, and this loop shows it once the open box has closed:
  // a box opened from inside another would nest one level deeper at every
  // failing tick until the stack runs out.
  if (reportBoxOpen_) return;
  reportBoxOpen_ = true;
  while (reports_ != nullptr && !reports_->pending.empty()) {
    const std::string message = reports_->pending.front();
    reports_->pending.pop_front();
    reportBox_(message);
  }
  reportBoxOpen_ = false;
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
  if (watched == strongBoke || watched == mildBoke || watched == noBoke) {
    if (event->type() == QEvent::KeyPress) {
      // An arrow key selects the next mode, whose handler gives the focus
      // to the input line, and then the toolkit focuses that mode. The key
      // is handled here, so the focus can go back where the handler put it.
      focusGiven_ = false;
      watched->event(event);
      if (focusGiven_) inputLine->setFocus(Qt::OtherFocusReason);
      return true;  // handled; a key the mode ignored still goes to its parent
    }
    // A mode pressed with the mouse and let go elsewhere took the focus,
    // and with it the group's tab stop, without being selected.
    if (event->type() == QEvent::FocusOut) KeepSelectedModeTabStop();
  }
  if (watched == inputLine && event->type() == QEvent::KeyPress) {
    // Only real key presses: a text committed by an input method arrives as
    // a QInputMethodEvent and never talks or teaches, even when the input
    // method's own Enter confirmed it.
    const int key = VirtualKeyOf(static_cast<QKeyEvent*>(event)->key());
    Dispatch([this, key] { form_.OnInputKey(key); });
    // The edit handles the key as usual afterwards.
  }
  return QWidget::eventFilter(watched, event);
}

void MainWindow::changeEvent(QEvent* event) {
  if (event->type() == QEvent::WindowStateChange) {
    const auto* e = static_cast<QWindowStateChangeEvent*>(event);
    // Brought back from minimised (by the user, or by our own restore): the
    // recorded state follows, so the next minimise is a change again. Only
    // where the window system reports it: Qt on Wayland reverts the state to
    // normal by itself a moment after minimising.
    if (desktop_.reportsMinimised && (e->oldState() & Qt::WindowMinimized) &&
        !(windowState() & Qt::WindowMinimized)) {
      form_.UserRestored();
    }
  } else if (event->type() == QEvent::ActivationChange && isActiveWindow()) {
    // A minimised window cannot hold the focus: if she has it, the user has
    // brought her back (the one sign of it on Wayland).
    form_.UserRestored();
  }
  QWidget::changeEvent(event);
}

void MainWindow::showEvent(QShowEvent* event) {
  if (!centred_) {
    centred_ = true;
    if (QScreen* s = screen()) {
      const QRect avail = s->availableGeometry();
      move(avail.center() - QPoint(width() / 2, height() / 2));
    }
  }
  QWidget::showEvent(event);
}

void MainWindow::closeEvent(QCloseEvent* event) {
  closing_ = true;
  timer_.stop();
  QWidget::closeEvent(event);
}

}  // namespace mirufe
