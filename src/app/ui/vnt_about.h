#pragma once
// The About window: logo, product name, version and the vendor's support contacts. Shown modally
// from the logo, and for one second as the start-up intro.

#include <QDialog>

class QTimer;

namespace vnt {

class TForm_About : public QDialog
{
    Q_OBJECT
public:
    explicit TForm_About(const QString &versionText, QWidget *parent = nullptr);
    // Starts Timer_Intro: the window closes itself after `ms` milliseconds.
    void startIntro(int ms = 1000);
    QTimer *introTimer() const { return m_timer; }

private:
    QTimer *m_timer;
};

} // namespace vnt
