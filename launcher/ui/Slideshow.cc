/*
 * Runs two timers in turn: a single-shot one that waits out a slide and a repeating one that steps
 * the fade. StartFade hands over from the first to the second and EndFade hands back, so the cycle
 * continues until the object goes. The pictures, texts and opacities leave only as signals.
 */
#include "launcher/ui/Slideshow.h"

#include <QCoreApplication>

Slideshow::Slideshow(int32_t seconds) {
  m_slideTimer.setSingleShot(true);
  m_slideTimer.setInterval(seconds * 1000);
  m_fadeTimer.setInterval(50);
  connect(&m_slideTimer, &QTimer::timeout, this, &Slideshow::onNextSlideSlow);
  connect(&m_fadeTimer, &QTimer::timeout, this, &Slideshow::fading);
}

void Slideshow::Start() {
  if (m_slides.isEmpty()) return;
  m_index = 0;
  ShowSlide(true);
  m_slideTimer.start();
}

QString Slideshow::SlideText(int32_t index) const {
  // Index 0 looks up "slide01" and index 11 "slide12". translate returns the key itself when it
  // finds nothing, which is how a missing text is recognised.
  const QByteArray key = "slide" + QByteArray::number(index + 1).rightJustified(2, '0');
  const QString text = QCoreApplication::translate("Slideshow", key.constData());
  return text == QString::fromLatin1(key) ? QString() : text;
}

void Slideshow::ShowSlide(bool useFront) {
  if (m_slides.isEmpty()) return;
  Q_EMIT slideChanged(m_slides.at(m_index), SlideText(m_index), useFront);
}

void Slideshow::EndFade() {
  m_fadeTimer.stop();
  m_fadingNow = false;
  m_slideTimer.start();
  Q_EMIT fadeImage(1.0);
  Q_EMIT fadeText(1.0);
  ShowSlide(true);
}

void Slideshow::StartFade() {
  m_fadeElapsed = 0;
  m_slideTimer.stop();
  m_fadeTimer.start();
  m_fadingNow = true;
}

void Slideshow::Next(bool fast) {
  if (m_slides.isEmpty()) return;
  // During a fade m_index already names the incoming slide. A fast Next while slide 2 fades to 3
  // therefore completes 3 instead of jumping to 4.
  if (!m_fadingNow) ++m_index;
  if (m_index == m_slides.size()) m_index = 0;
  if (fast) EndFade();
  else StartFade();
}

void Slideshow::Previous(bool fast) {
  if (m_slides.isEmpty()) return;
  if (--m_index < 0) m_index = static_cast<int32_t>(m_slides.size()) - 1;
  if (fast) EndFade();
  else StartFade();
}

void Slideshow::fading() {
  // Time advances by a fixed 50, so it hits 1000 exactly and the back picture is set once per
  // fade. At 2000 the picture's opacity is 0.5, at 3700 the text's is 0.5, and 4250 ends the fade.
  const int32_t t = m_fadeElapsed + 50;
  m_fadeElapsed = t;
  if (t < 1000) {
    Q_EMIT fadeText((1000 - t) / 1000.0);
  } else if (t == 1000) {
    ShowSlide(false);
    Q_EMIT fadeText(0.0);
  } else if (t <= 3000) {
    Q_EMIT fadeImage((3000 - t) / 2000.0);
  } else if (t <= 3200) {
    // The pause between the pictures and the new text.
  } else if (t <= 4200) {
    Q_EMIT fadeText((t - 3200) / 1000.0);
  } else {
    EndFade();
  }
}
