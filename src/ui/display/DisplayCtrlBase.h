#pragma once
// The bases of the display family: a display surface with its progress
// strip, a fading message overlay, selection and thumbnail state and a
// progress that runs by itself toward an end time; and the frame that holds
// one display with its drop shadow and filter caption. UI thread only.
#include <QString>
#include <QTimer>
#include <functional>
#include <memory>
#include <string>

#include "appbase/util/SystemTime.h"
#include "platform/MessageTarget.h"
#include "ui/controls/CustomCtrl.h"

class CDisplayCtrlBase : public CCustomCtrl {
  Q_OBJECT
 public:
  // `index`: -1 for the main display, else the filter index.
  explicit CDisplayCtrlBase(int index, QWidget* parent = nullptr);
  ~CDisplayCtrlBase() override;

  void SetSelected(BOOL selected);
  void SetThumbnail(BOOL thumbnail) { m_bThumbnail = thumbnail; }
  void SetHideProgressOnData(BOOL hide) { m_bHideProgressOnData = hide; }
  void SetSaving(BOOL saving);
  // 0 fade, 1 hide the strip, 2 both, 3 show `text`, 4 show the strip, 5
  // both; other types do nothing.
  void ShowMessage(int type, const QString& text);
  void StartFade();
  // Lays out and repaints only what changed: the strip shown or hidden, a
  // new percent.
  void SetProgress(int percent, BOOL show, BOOL stopTimed);
  void StartTimedProgress(const SYSTEMTIME& end);

  // Where a click on a thumbnail is reported (the view).
  void SetViewTarget(platform::MessageTarget* target) { m_pView = target; }

  virtual bool HasData() const = 0;

  int DisplayIndex() const { return m_nIndex; }
  BOOL IsSelected() const { return m_bSelected; }
  BOOL IsThumbnail() const { return m_bThumbnail; }
  BOOL IsSaving() const { return m_bSaving; }
  BOOL HideProgressOnData() const { return m_bHideProgressOnData; }
  BOOL IsMessageVisible() const { return m_bMessageVisible; }
  int MessageAlpha() const { return m_nMessageAlpha; }
  QString MessageText() const { return m_strMessage; }
  BOOL IsProgressVisible() const { return m_bProgressVisible; }
  int ProgressPercent() const { return m_nProgress; }
  bool IsFading() const { return m_fadeTimer.isActive(); }
  bool IsTimedProgressRunning() const { return m_timedTimer.isActive(); }
  bool IsHovered() const { return m_bHovered; }
  CProgressBar& ProgressStrip() { return m_progress; }

  // One tick of each timer (20 ms); the timers call these.
  void OnFadeTimer();
  void OnTimedProgressTimer();

 protected:
  void InitializeControl() override;
  // Lays out the child widgets, the progress strip in particular.
  virtual void RepositionControls() = 0;
  // Whether a click may select this display now (beyond holding data).
  virtual bool AcceptsClickSelection() const { return true; }
  // A copy of what the display shows, handed to the view with a click.
  virtual std::unique_ptr<platform::MessagePayload> CopyContent() const = 0;

  void ShowProgress(int percent, BOOL show);
  // The border (painted last but one) and the message overlay (last).
  void PaintBorder(QPainter& painter) const;
  void PaintMessage(QPainter& painter) const;

  void mouseReleaseEvent(QMouseEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

  CProgressBar m_progress;
  BOOL m_bSelected = FALSE;
  BOOL m_bThumbnail = FALSE;
  QString m_strMessage;
  BOOL m_bSaving = FALSE;
  BOOL m_bMessageVisible = FALSE;
  BOOL m_bProgressVisible = FALSE;
  int m_nProgress = 0;
  BOOL m_bHideProgressOnData = TRUE;
  int m_nMessageAlpha = 225;
  int m_nIndex;
  uint32_t m_frameColour = 0xff141414;
  uint32_t m_hoverColour = 0xffeb8909;
  uint32_t m_selectedColour = 0xff008bed;
  SYSTEMTIME m_timedEnd{};
  SYSTEMTIME m_timedStart{};
  bool m_bHovered = false;

 private:
  QTimer m_fadeTimer;
  QTimer m_timedTimer;
  platform::MessageTarget* m_pView = nullptr;
};

class CDisplayParentCtrlBase : public CCustomCtrl {
  Q_OBJECT
 public:
  explicit CDisplayParentCtrlBase(QWidget* parent = nullptr);

  virtual bool HasData() const = 0;

  void SetThumbnail(BOOL thumbnail);
  void SetHideProgressOnData(BOOL hide);
  void SetSelected(BOOL selected);
  void SetSaving(BOOL saving);
  void ShowMessage(int type, const QString& text);
  void StartTimedProgress(const SYSTEMTIME& end);
  void SetProgress(int percent, BOOL show);
  void SetFilterIndex(int index);
  int FilterIndex() const { return m_nCaptionIndex; }

  // The label of a filter by index (the document's filter list).
  void SetFilterLabelSource(std::function<std::string(int)> source) {
    m_labels = std::move(source);
  }
  // The caption as painted, "" when none.
  QString CaptionText() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  // Drop shadow around the visible display and the caption under it, or
  // under `captionBelow` when given (a pane under the display).
  void PaintFrame(QPainter& painter, const QRect* captionBelow = nullptr) const;

  int m_nCaptionIndex = -1;
  CDisplayCtrlBase* m_pDisplay = nullptr;  // owned by the subclass

 private:
  std::function<std::string(int)> m_labels;
};
