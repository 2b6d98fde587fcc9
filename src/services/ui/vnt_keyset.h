#pragma once
// The access keys dialog: one key file per service, the administrator code panel.

#include "services/objectlist.h"
#include "services/ui/servicehost.h"

#include <QDialog>

#include <array>

class QLabel;
class QPlainTextEdit;
class QSpinBox;

namespace vnt {

class ClickableImage;

class TForm_VNT_Key : public QDialog
{
    Q_OBJECT
public:
    TForm_VNT_Key(const ServiceHost &host, QWidget *parent = nullptr);

    // ---- handlers ----
    void Image_KeyClick(ServiceKind kind); // Image_Wialon, Image_Glonass, Image_FM, Image_GL, Image_AG
    void Image_OKClick();
    void Image_CloseClick();
    // Acts only while the left Shift key is held (see leftShiftDown()).
    void Image_ADMINDblClick(Qt::KeyboardModifiers modifiers);
    bool leftShiftDown() const { return m_leftShift; }
    void NumberBox_KodChange(int value);

    bool adminFlag() const { return m_admin; }
    QString chosenPath(ServiceKind kind) const;

protected:
    void closeEvent(QCloseEvent *e) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    ServiceHost m_host;
    std::array<QLabel *, kServiceCount> m_file{};
    ClickableImage *m_ok = nullptr;
    ClickableImage *m_close = nullptr;
    ClickableImage *m_adminImage = nullptr;
    QWidget *m_panelKod = nullptr;
    QSpinBox *m_kod = nullptr;
    QPlainTextEdit *m_log = nullptr;
    bool m_admin = false;
    bool m_leftShift = false;
};

} // namespace vnt
