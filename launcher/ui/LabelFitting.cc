/*
 * Fits label texts to their width and adapts style sheets to the locale. WrapLabelBalanced
 * measures the room, has BreakLongPathWords put blanks into long paths, and only then has
 * BalanceTextLines split at blanks into lines of similar length. ApplyLocaleFonts walks a widget
 * and its descendants and rewrites each non-empty sheet from a stored original.
 */
#include "launcher/ui/LabelFitting.h"

#include <QBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QStringList>
#include <QStyle>
#include <QVariant>
#include <QWidget>

#include "launcher/product/ProductRegistry.h"
#include "launcher/ui/UiServices.h"

namespace Corvane {
namespace {

// Division rounded up: for a width of 100, a text of 200 needs 2 lines and one of 201 needs 3. The
// width must be above 0.
int LinesNeeded(int textWidth, int width) { return (textWidth - 1) / width + 1; }

// The blank to split `rest` at near `average`, or -1 when no split fits.
int SplitPoint(const QString& rest, int average, const QFontMetrics& metrics, int width) {
  // Tries the first blank at or after the average, then the last one before it. The result is the
  // blank's own index, which the caller drops.
  int at = rest.indexOf(QLatin1Char(' '), average);
  if (at < 0 || metrics.horizontalAdvance(rest.left(at)) > width) {
    at = average < rest.size() ? rest.lastIndexOf(QLatin1Char(' '), average)
                               : rest.lastIndexOf(QLatin1Char(' '));
    if (at < 0 || metrics.horizontalAdvance(rest.left(at)) > width) return -1;
  }
  return at;
}

QString BalanceLine(const QString& line, const QFontMetrics& metrics, int width) {
  QStringList pieces;
  QString rest = line;
  bool retry = false;
  int w = metrics.horizontalAdvance(rest);
  while (w > width) {
    const int target = LinesNeeded(w, width) + (retry ? 1 : 0);
    const int average = rest.size() / target;
    const int at = SplitPoint(rest, average, metrics, width);
    // No blank gives a head that fits, so the remainder stays whole, even if it is wider than the
    // label.
    if (at < 0) break;
    const QString head = rest.left(at);
    rest = rest.mid(at + 1);
    w = metrics.horizontalAdvance(rest);
    // The cut saved no line, so it is undone and tried once more with one line added, which makes
    // the head shorter. w still holds the width of the cut remainder, but that needs the same
    // number of lines as the restored text, so the next target is right.
    if (!retry && LinesNeeded(w, width) == target) {
      rest = head + QLatin1Char(' ') + rest;
      retry = true;
    } else {
      pieces << head;
      retry = false;
    }
  }
  pieces << rest;
  return pieces.join(QLatin1Char('\n'));
}

int SeparatorNear(const QString& word, int middle) {
  for (int i = middle; i < word.size(); ++i) {
    if (word[i] == QLatin1Char('/') || word[i] == QLatin1Char('\\')) return i;
  }
  for (int i = std::min(middle, static_cast<int>(word.size()) - 1); i >= 0; --i) {
    if (word[i] == QLatin1Char('/') || word[i] == QLatin1Char('\\')) return i;
  }
  return -1;
}

}  // namespace

int AvailableTextWidth(const QWidget* widget) {
  const QWidget* parent = widget->parentWidget();
  int width = widget->width();
  if (parent != nullptr && parent->layout() != nullptr) {
    const QLayout* layout = parent->layout();
    const QMargins margins = layout->contentsMargins();
    width = parent->width() - margins.left() - margins.right();
    const auto* box = qobject_cast<const QBoxLayout*>(layout);
    if (box != nullptr && (box->direction() == QBoxLayout::LeftToRight ||
                           box->direction() == QBoxLayout::RightToLeft)) {
      // In a horizontal box the neighbours take room: a parent of 400 with margins of 10 and one
      // neighbour of 60 at spacing 6 leaves 314. The search is recursive, so nested widgets are
      // subtracted too.
      for (const QWidget* other : parent->findChildren<QWidget*>()) {
        if (other != widget) width -= other->width() + box->spacing();
      }
    }
  }
  return width - 2 * widget->property("shadowRadius").toInt() -
         2 * widget->property("margin").toInt();
}

QString BalanceTextLines(const QString& text, const QFontMetrics& metrics, int width) {
  // Lines are split only at blanks, which Chinese text does not put between words. The width test
  // also keeps LinesNeeded from dividing by 0.
  if (QLocale().language() == QLocale::Chinese || width <= 0) return text;
  QStringList lines = text.split(QLatin1Char('\n'));
  for (QString& line : lines) line = BalanceLine(line, metrics, width);
  return lines.join(QLatin1Char('\n'));
}

QString BreakLongPathWords(const QString& text, const QFontMetrics& metrics, int width) {
  QString current = text;
  for (;;) {
    QStringList words = current.split(QLatin1Char(' '));
    int longest = 0;
    // Longest is by characters, not pixels; the first of equals wins.
    for (int i = 1; i < words.size(); ++i) {
      if (words[i].size() > words[longest].size()) longest = i;
    }
    const QString word = words[longest];
    if (metrics.horizontalAdvance(word) < width) return current;
    // For "aaa/bbb/ccc" the middle is 5 and the separator found is at 7, giving "aaa/bbb/" and
    // "ccc".
    const int at = SeparatorNear(word, static_cast<int>(word.size()) / 2);
    if (at < 0) return current;
    const QString left = word.left(at + 1);
    const QString right = word.mid(at + 1);
    // A separator at the very end would leave the word unchanged but for a blank, and the loop
    // would not end.
    if (left.isEmpty() || right.isEmpty()) return current;
    words[longest] = left;
    words.insert(longest + 1, right);
    current = words.join(QLatin1Char(' '));
  }
}

void WrapLabelBalanced(QLabel* label) {
  // A "<" is taken as a sign of markup, where an added break could fall inside a tag.
  if (label == nullptr || label->text().contains(QLatin1Char('<'))) return;
  const int width = AvailableTextWidth(label);
  const QFontMetrics metrics(label->font());
  label->setText(BalanceTextLines(BreakLongPathWords(label->text(), metrics, width), metrics,
                                  width));
}

void LocalizeWidgetStyleSheet(QWidget* widget, const QString& locale) {
  if (widget->styleSheet().isEmpty()) return;
  // The first sheet is kept and used for each later locale, so replacements do not pile up. A
  // sheet set on the widget afterwards is overwritten from the kept one.
  const QVariant original = widget->property("original-styleSheet");
  QString sheet;
  if (original.isValid()) {
    sheet = original.toString();
  } else {
    sheet = widget->styleSheet();
    widget->setProperty("original-styleSheet", sheet);
  }
  widget->setStyleSheet(GetUiServices().LocalizeStyleSheet(sheet, locale));
}

void ApplyLocaleFonts(QWidget* widget) {
  const QString locale = QString::fromStdString(CurrentProductEntry().locale);
  LocalizeWidgetStyleSheet(widget, locale);
  for (QWidget* child : widget->findChildren<QWidget*>()) LocalizeWidgetStyleSheet(child, locale);
}

// Makes the style evaluate its rules again, which Qt does not do by itself when a dynamic property
// used in a selector changes.
void RepolishWidget(QWidget* widget) {
  widget->style()->unpolish(widget);
  widget->style()->polish(widget);
}

}  // namespace Corvane
