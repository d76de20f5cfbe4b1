// The timed picture show of the installation: which slide comes next and when, and the
// cross-fade as opacity values (the progress screen draws).
//
// A slow change (the slide timer) fades the text out (1000 ms), puts the next picture on the back
// layer and fades the front picture out (2000 ms), pauses 200 ms and fades the new text in
// (1000 ms), in 50 ms steps; the fast changes of the navigation buttons show the slide at once
// and end a running fade. Texts are the catalogue's "slide01", "slide02", ... in the context
// "Slideshow", empty where the catalogue has none. An empty show does nothing.
// Threads: the GUI thread.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <cstdint>

class Slideshow : public QObject {
  Q_OBJECT

 public:
  explicit Slideshow(int32_t seconds);

  void AddSlide(const QString& path) { m_slides << path; }
  void Start();
  QString SlideText(int32_t index) const;
  int32_t Index() const { return m_index; }
  bool Fading() const { return m_fadingNow; }

 Q_SIGNALS:
  void slideChanged(const QString& picture, const QString& text, bool useFront);
  void fadeImage(qreal opacity);
  void fadeText(qreal opacity);

 public Q_SLOTS:
  void onNextSlideSlow() { Next(false); }
  void onNextSlideFast() { Next(true); }
  void onPrevSlideFast() { Previous(true); }

 private Q_SLOTS:
  void fading();

 private:
  void ShowSlide(bool useFront);
  void EndFade();
  void StartFade();
  void Next(bool fast);
  void Previous(bool fast);

  int32_t m_index = 0;
  QStringList m_slides;
  QTimer m_slideTimer;
  int32_t m_fadeElapsed = 0;
  QTimer m_fadeTimer;
  bool m_fadingNow = false;
};
