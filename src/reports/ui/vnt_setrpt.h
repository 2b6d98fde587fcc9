#pragma once
// "Выбор параметров отчета": the report settings dialog shown when a telematics service is asked
// for a report. It sets the report kind (CSV for analysis, or a server-made PDF for Wialon
// Hosting with its template) and the period (the default 24 hours before the object's last
// message, or whole days chosen on two calendars). The caller copies the result into the active
// service's report request.
//
// Periods are whole local days: the begin at 00:00:00, the end at 23:59:59 wall-clock time. They
// leave the dialog as true UTC Unix seconds (the local time zone's offset of that moment applied),
// which is what the services expect.

#include <QDate>
#include <QDialog>
#include <QString>
#include <QStringList>

class QCalendarWidget;
class QComboBox;
class QLabel;

namespace vnt {

class ClickableFrame;
class ClickableImage;

// What OK leaves for the active service.
struct ReportSettings
{
    int kind = 0;                        // 0 none (closed), 1 CSV report, 2 PDF report (Wialon Hosting)
    QString start = QStringLiteral("0"); // "0" and "0": the default period
    QString end = QStringLiteral("0");
    QString templateName;                // kind 2: the server template
};

class TForm_VNT_SetRPT : public QDialog
{
    Q_OBJECT
public:
    // `wialon`: Wialon Hosting is the active service (PDF row, template list, period swap rule);
    // otherwise the PDF row is hidden. `today` is the calendars' starting day.
    TForm_VNT_SetRPT(bool wialon, const QStringList &wialonTemplates, const QString &craneName,
                     QWidget *parent = nullptr, const QDate &today = QDate::currentDate());

    // The request after OK; kind 0 after closing.
    ReportSettings settings() const { return m_result; }

    // Wall-clock "dd.mm.yyyy hh:mm:ss" of a day's begin or end as UTC seconds (decimal text).
    static QString periodSeconds(const QDate &day, bool end);

    // ---- handlers ----
    void Rectangle_TypeAClick();
    void Image_IcoTypeAClick() { Rectangle_TypeAClick(); }
    void Rectangle_TypeKClick();
    void Image_IcoTypeKClick() { Rectangle_TypeKClick(); }
    void ComboBox_RPTpdfChange();
    void Rectangle_TimeDefClick();
    void Image_IcoTimeDefClick() { Rectangle_TimeDefClick(); }
    void Rectangle_TimeRerClick();
    void Image_IcoTimePerClick() { Rectangle_TimeRerClick(); }
    void Calendar_TimeBigChange();
    void Calendar_TimeEndChange();
    void Image_OKClick();
    void Image_CloseClick();

protected:
    void reject() override; // Esc and the window's close button close as Image_Close does

private:
    void buildUi(const QString &craneName);
    void chooseType(bool csv);
    void choosePeriod(bool custom);
    void setPeriodLabel(QLabel *label, const QDate &day, bool end);

    bool m_wialon;
    QStringList m_templates;
    ReportSettings m_result;

    ClickableFrame *m_typeA = nullptr;
    ClickableFrame *m_typeK = nullptr;
    ClickableFrame *m_timeDef = nullptr;
    ClickableFrame *m_timePer = nullptr;
    ClickableImage *m_tickTypeA = nullptr;
    ClickableImage *m_tickTypeK = nullptr;
    ClickableImage *m_tickTimeDef = nullptr;
    ClickableImage *m_tickTimePer = nullptr;
    QComboBox *m_pdf = nullptr;
    QLabel *m_timeBig = nullptr;
    QLabel *m_timeEnd = nullptr;
    QCalendarWidget *m_calBig = nullptr;
    QCalendarWidget *m_calEnd = nullptr;
};

} // namespace vnt
