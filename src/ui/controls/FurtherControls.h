#pragma once
// The further controls of the kit: a busy wheel, a static text with its own
// colours and a self-contained image thumbnail with brightness, contrast,
// gamma and equalisation, a point read-out and saving.
#include <FreeImage.h>

#include <QLabel>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "appbase/util/Types.h"
#include "platform/MessageTarget.h"
#include "ui/controls/CustomCtrl.h"
#include "ui/controls/DrawingHelpers.h"
#include "ui/controls/KitMath.h"

class CCircularProgressCtrl : public CCustomCtrl {
  Q_OBJECT
 public:
  explicit CCircularProgressCtrl(QWidget* parent = nullptr);
  void Start();
  void Stop();
  void SetClockwise(bool clockwise) { m_bClockwise = clockwise; }
  // One tick of the wheel's timer.
  void OnTimer();

  bool IsRunning() const { return m_timer.isActive(); }
  int HeadAlpha() const { return m_nHeadAlpha; }
  int Angle() const { return m_nAngle; }
  const kit::WheelLayout& Layout() const { return m_layout; }
  std::vector<int> SpokeAlphas() const;

 protected:
  void InitializeControl() override {}
  void resizeEvent(QResizeEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  kit::WheelLayout m_layout;
  int m_nInterval = 20;
  int m_nHeadAlpha = 255;
  int m_nSpokes = 12;
  int m_nLowestAlpha = 15;
  int m_nAngle = 0;
  bool m_bClockwise = false;
  QString m_strCaption;
  QTimer m_timer;
};

class CCustomStaticCtrl : public QLabel {
  Q_OBJECT
 public:
  explicit CCustomStaticCtrl(QWidget* parent = nullptr);
  // ARGB; the alpha is dropped. Stored only: the next paint shows them.
  void SetBackgroundColor(uint32_t argb) { m_background = argb; }
  void SetTextColor(uint32_t argb) { m_text = argb; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  uint32_t m_background = 0xff000000;
  uint32_t m_text = 0xff000000;
};

class CImageThumbCtrl : public QWidget {
  Q_OBJECT
 public:
  // `filterIndex` -1 for a control without one.
  explicit CImageThumbCtrl(int filterIndex = -1, QWidget* parent = nullptr);
  ~CImageThumbCtrl() override;

  bool Create(QWidget* parent, const QRect& rect, int id);
  // Keeps a copy; a null bitmap is ignored.
  void SetImage(FIBITMAP* bitmap);
  FIBITMAP* GetImage() const { return m_pImage; }
  void SetBrightness(int value);
  void SetContrast(int value);
  void SetGamma(double value);
  void SetEqualize(BOOL on);
  void SetEqualizeCropped(BOOL on);
  void SetProgress(int percent, BOOL visible);
  void SetSelected(BOOL selected);
  void SetMainDisplay(BOOL main) { m_bMainDisplay = main; }
  void SetIndex(int index) { m_nFilterIndex = index; }

  // Asks for a file and saves the adjusted picture there.
  bool SaveThumbnail();
  // Saves the adjusted picture as PNG or TIFF by the extension; false, and
  // nothing written, for another extension or a failed write.
  bool SaveThumbnailTo(const std::string& path);

  // Who hears of clicks (the parent window of the original); the image is
  // handed over as a copy that the message owns.
  void SetClickTarget(platform::MessageTarget* target) { m_pTarget = target; }
  void SetFileChooser(std::function<QString()> chooser) { m_chooser = std::move(chooser); }
  void SetLabelSource(std::function<std::string(int)> labels) { m_labels = std::move(labels); }
  // The camera's image bit depth, for the read-out's full scale.
  void SetBitDepthSource(std::function<int()> depth) { m_bitDepth = std::move(depth); }

  int GetBrightness() const { return m_nBrightness; }
  int GetContrast() const { return m_nContrast; }
  double GetGamma() const { return m_dGamma; }
  BOOL IsSelected() const { return m_bSelected; }
  bool IsMouseOver() const { return m_bMouseOver; }
  std::optional<kit::ImagePoint> ShownPoint() const;
  // The read-out "%d / %d" at the shown point ("" without one).
  QString ValueText() const;
  bool HasThumbnail() const { return m_pThumbnail != nullptr; }
  CProgressBar& ProgressStrip() { return m_progress; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  FIBITMAP* BuildAdjusted(int targetWidth) const;
  void DropThumbnail();

  FIBITMAP* m_pImage = nullptr;
  FIBITMAP* m_pThumbnail = nullptr;
  CGdiPlusBitmapResource m_valueBox;
  BOOL m_bSelected = FALSE;
  int m_nFilterIndex;
  CProgressBar m_progress;
  int m_nProgress = 0;
  BOOL m_bProgressVisible = FALSE;
  BOOL m_bMainDisplay = FALSE;
  bool m_bMouseOver = false;
  int m_nBrightness = 0;
  int m_nContrast = 0;
  double m_dGamma = 1.0;
  bool m_bInitialize = true;
  BOOL m_bEqualize = FALSE;
  BOOL m_bEqualizeCropped = FALSE;
  bool m_bPointShown = false;
  kit::ImagePoint m_point{0, 0};
  platform::MessageTarget* m_pTarget = nullptr;
  std::function<QString()> m_chooser;
  std::function<std::string(int)> m_labels;
  std::function<int()> m_bitDepth;
};
