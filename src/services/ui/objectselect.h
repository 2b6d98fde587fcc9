#pragma once
// The object selection dialog shared by the five services: the account's objects with their icons,
// age texts and status marks, the filter, "На связи", refresh, the spinner, the log, confirm and
// disconnect. A service's dialog adds only its differences (texts, the search thread, which entry
// field is the ID and which the name, the glyph when connected).

#include "services/objectlist.h"
#include "services/ui/servicehost.h"
#include "services/wialon.h"

#include <QDialog>
#include <QPointer>
#include <QThread>

#include <functional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPlainTextEdit;
class QVariantAnimation;

namespace vnt {

class ClickableImage;

class TForm_ObjectSelect : public QDialog
{
    Q_OBJECT
public:
    enum Role { RoleHint = Qt::UserRole + 1, RoleMark, RoleTag, RoleStatus, RoleTitle };

    TForm_ObjectSelect(ServiceKind kind, const ServiceHost &host, QWidget *parent = nullptr);
    ~TForm_ObjectSelect() override;

    ServiceKind kind() const { return m_kind; }
    int tag() const { return m_tag; }

    // Set by the services page.
    std::function<void(const ServiceSelection &, int glyphImage, const QString &hint)> onConfirm;
    std::function<void()> onDisconnect;
    std::function<void(const QStringList &templates, const QString &address)> onSearchDone;

    // ---- the calls of the search thread (main thread only) ----
    int searchGeneration() const { return m_generation; }
    void showUser(const QString &name, const QString &ip);
    void log(const QString &line);
    void addEntry(const ObjectListItem &item);
    void finishSuccess(const QStringList &templates, const QString &address);
    void finishFailure(const QString &text);

    // ---- handlers ----
    void Image_OKClick();
    void ListBox_CraneDblClick();
    void Image_CloseClick();
    void Image_FindClick();
    void Image_RefreshClick();
    void CheckBox_ONlineChange();

    bool searching() const { return m_searching; }
    QListWidget *list() const { return m_list; }

protected:
    // The differences of a service.
    virtual QString caption() const = 0;
    virtual QString serviceLine() const = 0;
    virtual QString firstLogLine() const = 0;
    virtual bool showsIp() const { return false; }
    virtual QThread *createSearch(int generation) = 0;
    virtual ServiceSelection selectionOf(const QListWidgetItem *item) const;
    virtual int connectedGlyph(const QListWidgetItem *item) const;
    virtual void closingStep() {}

    // Builds the controls; the derived dialog calls startSearch(false) at the end of its constructor.
    void startSearch(bool refresh);
    void closeEvent(QCloseEvent *e) override;
    void keyPressEvent(QKeyEvent *e) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

    ServiceHost m_host;

private:
    void buildUi();
    void setSpinner(bool on);

    ServiceKind m_kind;
    int m_tag = 0;
    int m_generation = 0;
    bool m_searching = false;
    QPointer<QThread> m_thread;
    QLabel *m_userName = nullptr;
    QLabel *m_userIp = nullptr;
    QListWidget *m_list = nullptr;
    QWidget *m_find = nullptr;
    QLineEdit *m_edit = nullptr;
    QCheckBox *m_online = nullptr;
    QPlainTextEdit *m_log = nullptr;
    QLabel *m_spinner = nullptr;
    QVariantAnimation *m_spin = nullptr;
};

} // namespace vnt
