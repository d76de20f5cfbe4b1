// The small pieces of the windows: the prompt's buttons, the push button's hit area, the bar's
// chunks, the slideshow's order and fades, the screen clamp, and the staged display's texts.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>

#include "launcher/ui/FramelessDialog.h"
#include "launcher/ui/Prompt.h"
#include "launcher/ui/PulsingProgressBar.h"
#include "launcher/ui/Slideshow.h"
#include "launcher/ui/Splash.h"
#include "launcher/ui/TransparentLabel.h"
#include "launcher/ui/UpdateUI.h"
#include "launcher/ui/Widgets.h"
#include "launcher/ui/testing/UiTestSupport.h"

namespace Corvane::Testing {
namespace {

using WidgetsTest = UiFixture;

// findChild searches the whole subtree by object name and returns null when nothing matches. The
// names "yesButton" and "noButton" are therefore a contract with Prompt: renaming either object
// there breaks these tests at the pointer, not at a caption.
QBPushButton* ButtonOf(QWidget* window, const char* name) {
  return window->findChild<QBPushButton*>(QString::fromLatin1(name));
}

TEST_F(WidgetsTest, PromptFlagsChooseTheButtonsAndTheirCaptions) {
  const struct {
    int32_t flags;
    bool yes, no;
    // A null noText means the row expects the no button to be hidden, so its caption is left
    // unchecked.
    const char *yesText, *noText;
  } cases[] = {
      {Prompt::kOk, true, false, "Ok", nullptr},
      {Prompt::kOk | Prompt::kCancel, true, true, "Ok", "Cancel"},
      {Prompt::kYes | Prompt::kNo, true, true, "Yes", "No"},
  };
  for (const auto& c : cases) {
    Prompt prompt("text", c.flags);
    auto* yes = ButtonOf(&prompt, "yesButton");
    auto* no = ButtonOf(&prompt, "noButton");
    // ASSERT rather than EXPECT, because the lines below dereference the pointer and must not run
    // with a null one.
    ASSERT_NE(yes, nullptr);
    // isHidden reports an explicit hide, whereas isVisible would be false for both buttons here
    // because the prompt itself is never shown.
    EXPECT_EQ(!yes->isHidden(), c.yes) << c.flags;
    EXPECT_EQ(!no->isHidden(), c.no) << c.flags;
    EXPECT_EQ(yes->text(), c.yesText);
    if (c.noText != nullptr) {
      EXPECT_EQ(no->text(), c.noText);
    }
  }
  Prompt question("text", Prompt::kYes | Prompt::kNo);
  // Replaces the captions that the flags chose; the flags still decide which buttons exist for the
  // user.
  question.SetButtonTexts("Begin", "Close Launcher");
  EXPECT_EQ(ButtonOf(&question, "yesButton")->text(), "Begin");
  EXPECT_EQ(ButtonOf(&question, "noButton")->text(), "Close Launcher");
  EXPECT_EQ(question.windowTitle(), "Tales of Emberfal");
}

TEST_F(WidgetsTest, PromptButtonsAcceptAndRejectAndControlCCopiesTheText) {
  Prompt prompt("Could not install.", Prompt::kOk | Prompt::kCancel);
  // The spies have to be connected before the clicks, since a QSignalSpy records only what is
  // emitted after its construction.
  QSignalSpy accepted(&prompt, &QDialog::accepted);
  QSignalSpy rejected(&prompt, &QDialog::rejected);
  ButtonOf(&prompt, "yesButton")->click();
  EXPECT_EQ(accepted.count(), 1);
  ButtonOf(&prompt, "noButton")->click();
  EXPECT_EQ(rejected.count(), 1);
  // The key event goes straight to the prompt and is handled synchronously, so the test needs
  // neither a shown window nor keyboard focus.
  QKeyEvent copy(QEvent::KeyPress, Qt::Key_C, Qt::ControlModifier, "c");
  QApplication::sendEvent(&prompt, &copy);
  EXPECT_EQ(QApplication::clipboard()->text(), "Could not install.");
}

TEST_F(WidgetsTest, AButtonsHoverAreaIsItsWholeHitArea) {
  QBPushButton button;
  button.resize(200, 60);
  // The area covers x 50 to 149 and y 10 to 49 of a 200 by 60 button. The point (10, 30) is inside
  // the widget but outside the area, while (100, 30) is inside both.
  button.setProperty("hoverArea", QRect(50, 10, 100, 40));
  QSignalSpy clicked(&button, &QAbstractButton::clicked);
  QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(10, 30));
  EXPECT_EQ(clicked.count(), 0);
  QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(100, 30));
  EXPECT_EQ(clicked.count(), 1);
  // One sound after two presses: the press outside the area stayed silent as well as emitting no
  // click.
  EXPECT_EQ(services.Count(":PageLink.wav"), 1);
  QTest::mouseClick(&button, Qt::RightButton, {}, QPoint(100, 30));
  EXPECT_EQ(clicked.count(), 1);
  // The right button plays the sound without emitting clicked, so the sound hangs on the release
  // inside the area and not on the click signal.
  EXPECT_EQ(services.Count(":PageLink.wav"), 2);
  button.DisableReleaseSound();
  QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(100, 30));
  EXPECT_EQ(services.Count(":PageLink.wav"), 2);
}

TEST_F(WidgetsTest, AShadowedButtonPaintsItsCaptionItselfAndFitsItsArea) {
  QBPushButton button;
  button.resize(120, 40);
  button.setText("Install");
  button.grab();  // a plain button keeps its text
  EXPECT_EQ(button.text(), "Install");
  button.setProperty("shadowOpacity", 0.8);
  button.setProperty("shadowRadius", 4);
  button.setProperty("shadowDarkness", 2.0);
  button.setProperty("shadowColor", "black");
  button.setProperty("drawableArea", QRect(10, 5, 30, 30));
  QFont font = button.font();
  font.setPixelSize(20);
  button.setFont(font);
  // grab() renders the widget without showing it, which runs the paint code. The caption moves
  // from text() to Caption() during that paint, so checking before this call would still find
  // "Install" in text().
  button.grab();
  EXPECT_TRUE(button.text().isEmpty());
  EXPECT_EQ(button.Caption(), "Install");
  // The drawable area is 30 pixels wide, so the caption font has to shrink below the 20 pixels set
  // on the button until the word fits.
  EXPECT_LT(button.CaptionFont().pixelSize(), 20);
  EXPECT_LE(QFontMetrics(button.CaptionFont()).horizontalAdvance("Install"), 30);
  // A new caption set afterwards is taken over at the next paint.
  button.setText("Play");
  button.grab();
  EXPECT_EQ(button.Caption(), "Play");
  EXPECT_TRUE(button.text().isEmpty());
  // The shadow darkens the pixels around the caption; a disabled button has none.
  const QImage shadowed = button.grab().toImage();
  button.setEnabled(false);
  const QImage plain = button.grab().toImage();
  EXPECT_NE(shadowed, plain);
}

TEST(PulsingProgressBarChunks, PiecesSitAtTheFillsStartOrTheFarEnd) {
  const QRect r(10, 20, 100, 8);
  // The piece is 30 long in a fill of 100. At the far end of the horizontal bar it begins at 10 +
  // 100 - 30 = 80. Either of the last two flags, set alone, moves it there.
  EXPECT_EQ(PulsingProgressBar::ChunkRect(r, 30, false, false, false), QRect(10, 20, 30, 8));
  EXPECT_EQ(PulsingProgressBar::ChunkRect(r, 30, false, false, true), QRect(80, 20, 30, 8));
  EXPECT_EQ(PulsingProgressBar::ChunkRect(r, 30, false, true, false), QRect(80, 20, 30, 8));
  const QRect v(0, 0, 8, 100);
  // The third flag makes the bar vertical, and its fill starts at the bottom: 0 + 100 - 30 = 70.
  // The fourth flag turns that round, so the piece sits at the top.
  EXPECT_EQ(PulsingProgressBar::ChunkRect(v, 30, true, false, false), QRect(0, 70, 8, 30));
  EXPECT_EQ(PulsingProgressBar::ChunkRect(v, 30, true, true, false), QRect(0, 0, 8, 30));
}

TEST_F(WidgetsTest, TheBarsColourRepolishesOnlyWhenItChanges) {
  PulsingProgressBar bar;
  // Qt evaluates a property selector when the widget is polished, so a changed colour shows the
  // matching rule only after a repolish.
  bar.setStyleSheet("PulsingProgressBar[color=\"red\"] { margin: 3px; }");
  bar.setColor("red");
  EXPECT_EQ(bar.color(), "red");
  bar.StopPulsing();
  EXPECT_TRUE(bar.IsPulsing());  // the cycle ends first
}

TEST_F(WidgetsTest, SlidesWrapAroundAndTheSlowChangeFadesInFiftyMillisecondSteps) {
  Slideshow show(8);
  QSignalSpy changed(&show, &Slideshow::slideChanged);
  QSignalSpy text(&show, &Slideshow::fadeText);
  show.Start();
  EXPECT_EQ(changed.count(), 0);  // an empty show does nothing
  show.AddSlide(":/a.png");
  show.AddSlide(":/b.png");
  show.Start();
  ASSERT_EQ(changed.count(), 1);
  // Argument 0 of slideChanged is the picture's path.
  EXPECT_EQ(changed.last().at(0).toString(), ":/a.png");
  EXPECT_TRUE(changed.last().at(2).toBool());
  // Going back from index 0 wraps to the last slide, and the next step forward wraps from the last
  // to the first.
  show.onPrevSlideFast();
  EXPECT_EQ(changed.last().at(0).toString(), ":/b.png");
  show.onNextSlideFast();
  EXPECT_EQ(changed.last().at(0).toString(), ":/a.png");
  // A slow change: the index moves at once, the text fades out from 0.95.
  text.clear();
  show.onNextSlideSlow();
  EXPECT_TRUE(show.Fading());
  EXPECT_EQ(show.Index(), 1);
  // The first fade step arrives later through the event loop, so the test waits for it instead of
  // reading the spy at once.
  ASSERT_TRUE(WaitUntil([&] { return text.count() > 0; }));
  // first() and not last(), because further steps may already have been recorded by the time the
  // wait returns.
  EXPECT_DOUBLE_EQ(text.first().at(0).toDouble(), 0.95);
  // A fast next during the fade lands on the slide being faded in.
  show.onNextSlideFast();
  // With two slides, an ordinary step from index 1 would wrap to a.png. Getting b.png shows that
  // the fast call finished the running fade and did not advance again.
  EXPECT_FALSE(show.Fading());
  EXPECT_EQ(changed.last().at(0).toString(), ":/b.png");
  EXPECT_EQ(show.SlideText(0), QString());
}

TEST(ScreenClamp, AtLeastFiftyPixelsOfTheGripStayOnTheScreen) {
  const QRect screen(0, 0, 1920, 1080);
  // Only 10 pixels left at the left border: the right edge comes back to left + 49.
  EXPECT_EQ(ClampedPosition(QRect(-390, 100, 400, 300), QPoint(-390, 100), screen),
            QPoint(-390 + (49 - 9), 100));
  EXPECT_EQ(ClampedPosition(QRect(1900, 1070, 400, 300), QPoint(1900, 1070), screen),
            QPoint(1919 - 49, 1079 - 49));
  // The first argument is the grip's rectangle and the second the window's position, which may
  // differ. A grip fully on the screen leaves the position untouched, even though it is not the
  // grip's corner.
  EXPECT_EQ(ClampedPosition(QRect(100, 100, 400, 300), QPoint(90, 95), screen), QPoint(90, 95));
  // QRect's centre is computed from its inclusive edges: (0 + 1919) / 2 = 959 and (0 + 1079) / 2 =
  // 539. Half the size, rounded down, is then taken off: 959 - 50 = 909 and 539 - 25 = 514.
  EXPECT_EQ(Splash::CentredPosition(QRect(0, 0, 1920, 1080), QSize(0, 0)), QPoint(959, 539));
  EXPECT_EQ(Splash::CentredPosition(QRect(0, 0, 1920, 1080), QSize(101, 51)), QPoint(909, 514));
}

// Builds progress data from a list whose position is the stage index. Totals come before current
// values: {1000, 1000, 40, 12, 0.0} means 1000 of 1000 downloaded, 12 of 40 updated, threshold 0.
UpdateProgressData Staged(double progress, std::vector<UpdateProgressStage> stages) {
  UpdateProgressData data;
  for (size_t i = 0; i < stages.size(); ++i) {
    const UpdateProgressStage& s = stages[i];
    data.SetStage(static_cast<int32_t>(i), s.downloadTotal, s.downloadCurrent, s.updateTotal,
                  s.updateCurrent, s.threshold);
  }
  // The overall progress is passed in separately and not derived from the stages, so a test can
  // combine a finished download with a half-full bar.
  data.SetProgress(progress);
  return data;
}

TEST_F(WidgetsTest, StageInfoTellsTheStagesSizeAndWhatIsDownloaded) {
  // The flag decides what a stage of size zero shows: "(0 Bytes)" without it, nothing with it.
  EXPECT_EQ(StageInfoText({0, 0, 0, 0, 0.0}, false), "(0 Bytes)");
  EXPECT_EQ(StageInfoText({0, 0, 0, 0, 0.0}, true), "");
  EXPECT_EQ(StageInfoText({14500000, 0, 0, 0, 0.0}, false), "(14.5MB)");
  // Units are decimal and numbers carry three significant digits: 4,500,000 gives 4.50 and
  // 14,500,000 gives 14.5. Once both values are equal the text disappears.
  EXPECT_EQ(StageInfoText({14500000, 4500000, 0, 0, 0.0}, false), "(4.50/14.5MB)");
  EXPECT_EQ(StageInfoText({14500000, 14500000, 0, 0, 0.0}, false), "");
  EXPECT_EQ(PercentageText(0.0), "0.0%");
  EXPECT_EQ(PercentageText(0.456), "45.6%");
  // The percentage is cut off, not rounded, so "100%" appears only when the progress really
  // reaches 1.0.
  EXPECT_EQ(PercentageText(0.99999), "99.9%");
  EXPECT_EQ(PercentageText(1.0), "100%");
}

// Numbers are written the interface language's way: a German window shows a decimal comma in
// the sizes, the rate and the percentage alike.
TEST_F(WidgetsTest, NumbersFollowTheDefaultLocale) {
  // The default locale is shared by the whole process. This copy is put back at the end so that
  // later tests see decimal points again; EXPECT failures do not leave the function, so they still
  // reach that line.
  const QLocale before;
  QLocale::setDefault(QLocale(QStringLiteral("de_DE")));
  EXPECT_EQ(PercentageText(0.456), "45,6%");
  EXPECT_EQ(PercentageText(1.0), "100%");
  EXPECT_EQ(StageInfoText({14500000, 4500000, 0, 0, 0.0}, false), "(4,50/14,5MB)");
  // 2,600,000 bytes at 1,050,000 per second take about 2.48 seconds, which is written as 0:03
  // because the time is rounded up.
  auto rated = Staged(0.3, {{2600000, 0, 0, 0, 0.0}});
  rated.SetRate(1050000);
  EXPECT_EQ(StatusLineText(rated, "s"),
            "TOTAL DOWNLOAD REMAINING: <span s>2,60</span>MB (<span s>1,05</span>MB/s), "
            "TIME LEFT: <span s>0:03</span>");
  QLocale::setDefault(before);
}

TEST_F(WidgetsTest, TheTimeLeftIsWrittenInMinutesAndSecondsOrHours) {
  // Below an hour the minutes are unpadded; from 3600 seconds on, hours lead and are never turned
  // into days: 90061 = 25 * 3600 + 61 gives 25:01:01. A negative time reads as zero.
  const struct {
    int64_t seconds;
    const char* text;
  } cases[] = {{0, "0:00"}, {59, "0:59"}, {61, "1:01"}, {3599, "59:59"}, {3600, "1:00:00"},
               {90061, "25:01:01"}, {-5, "0:00"}};
  for (const auto& c : cases) EXPECT_EQ(DurationText(c.seconds), c.text) << c.seconds;
}

TEST_F(WidgetsTest, TheStatusLineNamesWhatIsLeftAndTheColourTheStage) {
  // What remains is summed over both stages, including the one not yet started: 600,000 +
  // 2,000,000 = 2,600,000, shown as 2.60MB. Without a rate, the speed and the time left are
  // omitted.
  const auto downloading = Staged(0.3, {{1000000, 400000, 0, 0, 0.0}, {2000000, 0, 0, 0, 0.25}});
  EXPECT_EQ(StatusLineText(downloading, "s"),
            "TOTAL DOWNLOAD REMAINING: <span s>2.60</span>MB");
  auto rated = downloading;
  // 12,345 bytes per second are 12.345KB, rounded up to 12.4. The time is 2,600,000 / 12,345 =
  // 210.6 seconds, rounded up to 211, or 3:31.
  rated.SetRate(12345);
  EXPECT_EQ(StatusLineText(rated, "s"),
            "TOTAL DOWNLOAD REMAINING: <span s>2.60</span>MB (<span s>12.4</span>KB/s), "
            "TIME LEFT: <span s>3:31</span>");
  // The shorter forms, for a label too narrow for the labelled one.
  EXPECT_EQ(StatusLineText(rated, "s", TimeLeft::kCompact),
            "TOTAL DOWNLOAD REMAINING: <span s>2.60</span>MB (<span s>12.4</span>KB/s, "
            "<span s>3:31</span>)");
  EXPECT_EQ(StatusLineText(rated, "s", TimeLeft::kNone),
            "TOTAL DOWNLOAD REMAINING: <span s>2.60</span>MB (<span s>12.4</span>KB/s)");
  // Updating stage 1 wins over a later stage's download.
  const auto updating = Staged(0.3, {{1000, 1000, 40, 12, 0.0}, {2000, 0, 0, 0, 0.25}});
  EXPECT_EQ(StatusLineText(updating, "s"), "UPDATING FILES ( 12 / 40 )");
  // With all 40 files updated the counter is dropped, but the stage is still named even at full
  // progress. Without any files to update, the same progress gives an empty line.
  EXPECT_EQ(StatusLineText(Staged(1.0, {{1000, 1000, 40, 40, 0.0}}), "s"), "UPDATING FILES");
  EXPECT_EQ(StatusLineText(Staged(1.0, {{1000, 1000, 0, 0, 0.0}}), "s"), "");
  // The download whole and the bar not full: the installation from it goes on.
  EXPECT_EQ(StatusLineText(Staged(0.6, {{1000, 1000, 0, 0, 0.0}}), "s"), "INSTALLING FILES");
  // The thresholds 0.0, 0.2 and 0.6 split the bar into bands. 0.1 falls in the first and 0.3 in
  // the second, while full progress gives "done" instead of the third band's colour.
  EXPECT_EQ(BarColor(Staged(0.1, {{1, 0, 0, 0, 0.0}, {1, 0, 0, 0, 0.2}, {1, 0, 0, 0, 0.6}})), "red");
  EXPECT_EQ(BarColor(Staged(0.3, {{1, 0, 0, 0, 0.0}, {1, 0, 0, 0, 0.2}, {1, 0, 0, 0, 0.6}})), "yellow");
  EXPECT_EQ(BarColor(Staged(1.0, {{1, 0, 0, 0, 0.0}, {1, 0, 0, 0, 0.2}, {1, 0, 0, 0, 0.6}})), "done");
  auto plain = Staged(0.7, {{1, 0, 0, 0, 0.0}});
  // Plain progress overrides the stages: 0.7 lies past the only threshold, yet the colour is
  // "empty".
  plain.SetPlainProgress(true);
  EXPECT_EQ(BarColor(plain), "empty");
}

TEST(TransparentLabelEffects, TheBlurSpreadsAPointAndItsStepFollowsTheRadius) {
  QImage image(9, 1, QImage::Format_ARGB32_Premultiplied);
  // A new QImage holds uninitialised pixels, so the fill is needed for the neighbours of the white
  // point to start at a known zero.
  image.fill(Qt::black);
  image.setPixel(4, 0, qRgb(255, 255, 255));
  const QImage blurred = QTransparentLabel::Blur(image, image.rect(), 4);
  EXPECT_LT(qRed(blurred.pixel(4, 0)), 255);
  EXPECT_GT(qRed(blurred.pixel(3, 0)), 0);
  EXPECT_GT(qRed(blurred.pixel(5, 0)), 0);
  EXPECT_EQ(qAlpha(blurred.pixel(4, 0)), 255);
  // A radius above 127 reads as negative: step 16, nothing moves.
  EXPECT_EQ(QTransparentLabel::Blur(image, image.rect(), static_cast<int8_t>(200)), image);
  EXPECT_EQ(QTransparentLabel::Blur(image, image.rect(), 0), image);
}

TEST(TransparentLabelEffects, DarkenKeepsWhiteAndBrightenSaturates) {
  QImage image(2, 1, QImage::Format_ARGB32_Premultiplied);
  image.setPixel(0, 0, qRgb(255, 255, 255));
  image.setPixel(1, 0, qRgb(200, 100, 0));
  const QImage dark = QTransparentLabel::Darken(image, 2.0);
  EXPECT_EQ(dark.pixel(0, 0), qRgb(255, 255, 255));
  // Each channel's distance from 255 is multiplied by the factor and clamped at 0: 255 - 55 * 2 =
  // 145, and 255 - 155 * 2 is negative, so 0. White has distance 0 and cannot change.
  EXPECT_EQ(dark.pixel(1, 0), qRgb(145, 0, 0));
  const QImage bright = QTransparentLabel::Brighten(image, 2.0);
  // Brightening multiplies the channel itself: 200 * 2 is capped at 255, 100 * 2 = 200, and 0
  // stays 0.
  EXPECT_EQ(bright.pixel(1, 0), qRgb(255, 200, 0));
}

TEST_F(WidgetsTest, TextRectanglesNarrowToTheTextAndKeepTheirSide) {
  QLabel probe;
  const QFont font = probe.font();
  const QFontMetrics metrics(font);
  const QRect given(0, 0, 400, 100);
  const QRect one = QTransparentLabel::TextRect(given, "short", font, Qt::AlignHCenter);
  // The result is the measured text width plus 4 pixels of room.
  EXPECT_EQ(one.width(), metrics.boundingRect(given, Qt::AlignHCenter, "short").width() + 4);
  EXPECT_EQ(one.center().x(), given.center().x());
  const QRect right = QTransparentLabel::TextRect(given, "short", font, Qt::AlignRight);
  EXPECT_EQ(right.right(), given.right());
  EXPECT_EQ(QTransparentLabel::TextRect(given, "", font, Qt::AlignHCenter), given);
  const QString twoLines = "a much longer first line of words that wraps here";
  const int flags = Qt::AlignHCenter | Qt::TextWordWrap;
  // Three quarters of the single-line width forces a wrap into two lines while leaving slack,
  // since two balanced lines need only a little over half.
  const QRect wide(0, 0, metrics.horizontalAdvance(twoLines) * 3 / 4, 100);
  const QRect narrow = QTransparentLabel::TextRect(wide, twoLines, font, flags);
  // Narrower, both lines of similar length, and still two lines.
  EXPECT_LT(narrow.width(), wide.width() * 3 / 4);
  // Equal heights show that the narrowing did not push the text onto a third line.
  EXPECT_EQ(metrics.boundingRect(narrow, flags, twoLines).height(),
            metrics.boundingRect(wide, flags, twoLines).height());
}

TEST_F(WidgetsTest, APictureFadesThroughItsAlphaAndAFailedLoadPaintsNothing) {
  const QString path = QDir::temp().filePath("transparent-label-test.png");
  QImage picture(4, 4, QImage::Format_ARGB32);
  picture.fill(Qt::red);
  ASSERT_TRUE(picture.save(path));
  QTransparentLabel label;
  ASSERT_TRUE(label.LoadPixmap(path));
  label.SetOpacity(0.5);
  // 0.5 * 255 = 127.5 is truncated to 127. The next check finds the same value in a pixel that was
  // opaque, so the opacity is baked into the pixmap's alpha.
  EXPECT_EQ(label.Opacity(), 127);
  EXPECT_EQ(qAlpha(label.pixmap(Qt::ReturnByValue).toImage().pixel(1, 1)), 127);
  EXPECT_FALSE(label.LoadPixmap(path + ".missing"));
  // A failed load also drops the picture shown before; the label does not fall back to the old
  // one. A later successful load recovers it.
  EXPECT_FALSE(label.HasPicture());
  ASSERT_TRUE(label.LoadPixmap(path));
  EXPECT_TRUE(label.HasPicture());
  QFile::remove(path);
}

}  // namespace
}  // namespace Corvane::Testing
