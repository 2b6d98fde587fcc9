/*
 * Builds and runs the report settings dialog. buildUi makes four clickable choice rows (CSV, PDF,
 * default period, custom period), each with a tick. chooseType and choosePeriod show one tick and
 * a white fill in each pair, and those ticks are the only record of the choice. Each calendar
 * keeps its label's text, and the label's tool tip holds the day's begin or end as UTC seconds
 * text from periodSeconds. Image_OKClick reads the ticks and the tool tips into m_result and
 * accepts; any way of closing leaves kind 0.
 */
#include "reports/ui/vnt_setrpt.h"

#include "base/timerules.h"
#include "base/ui/widgets.h"

#include <QCalendarWidget>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QVBoxLayout>

namespace vnt {

namespace {

// Fill colours: white marks the chosen row of a pair, gainsboro the other one.
const QColor kChosen(Qt::white);
const QColor kOther(0xDC, 0xDC, 0xDC); // gainsboro

// Plain text format, so crane names and captions that contain markup characters show literally;
// the object name is set only when one is given.
QLabel *plainLabel(const QString &text, QWidget *parent, const QString &name = QString())
{
    auto *l = new QLabel(text, parent);
    l->setTextFormat(Qt::PlainText);
    if (!name.isEmpty())
        l->setObjectName(name);
    return l;
}

// One choice row: icon, its texts and controls, and the tick on the right.
ClickableFrame *choiceRow(QWidget *parent, const QString &name, const QString &iconName, const QString &icon,
                          const QString &tickName, QWidget *body, ClickableImage **iconOut, ClickableImage **tickOut)
{
    // The row starts in the unchosen fill; chooseType or choosePeriod sets the real one later.
    auto *row = new ClickableFrame(name, parent);
    row->setCursor(Qt::PointingHandCursor);
    row->setFillColor(kOther);
    auto *h = new QHBoxLayout(row);
    h->setContentsMargins(8, 6, 8, 6);
    h->setSpacing(10);
    // The icon is its own clickable widget, and the caller connects it in addition to the row.
    auto *ico = new ClickableImage(iconName, icon, 44, row);
    h->addWidget(ico, 0, Qt::AlignTop);
    // body is reparented into the row, which then owns it.
    body->setParent(row);
    h->addWidget(body, 1);
    auto *tick = new ClickableImage(tickName, QStringLiteral("ui_tick"), 28, row);
    // The tick lets mouse events through, so a click on it reaches the row's frame and chooses the
    // row.
    tick->setAttribute(Qt::WA_TransparentForMouseEvents);
    h->addWidget(tick, 0, Qt::AlignVCenter);
    *iconOut = ico;
    *tickOut = tick;
    return row;
}

QLabel *groupTitle(const QString &text, QWidget *parent)
{
    auto *l = plainLabel(text, parent);
    QFont f = l->font();
    f.setBold(true);
    l->setFont(f);
    return l;
}

} // namespace

// Converts the day's 00:00:00, or its 23:59:59 when end is true, to UTC seconds text. A date that
// civilToSeconds refuses gives "0", which is the same text as the default period.
QString TForm_VNT_SetRPT::periodSeconds(const QDate &day, bool end)
{
    qint64 wall = 0;
    if (!civilToSeconds(day.year(), day.month(), day.day(), end ? 23 : 0, end ? 59 : 0, end ? 59 : 0, &wall))
        return QStringLiteral("0");
    return QString::number(localToUtcSeconds(wall));
}

TForm_VNT_SetRPT::TForm_VNT_SetRPT(bool wialon, const QStringList &wialonTemplates, const QString &craneName,
                                   QWidget *parent, const QDate &today)
    : QDialog(parent), m_wialon(wialon), m_templates(wialonTemplates)
{
    setObjectName(QStringLiteral("Form_VNT_SetRPT"));
    setWindowTitle(QStringLiteral("Выбор параметров отчета"));
    setModal(true);
    buildUi(craneName);

    // 1. Both calendars on today; the labels show the whole day, their hints its seconds.
    for (QCalendarWidget *cal : {m_calBig, m_calEnd}) {
        // Signals are blocked while the dates are set, so the calendars' change handlers do not
        // switch the dialog to the custom period; the labels are filled by hand below instead.
        const QSignalBlocker block(cal);
        cal->setSelectedDate(today);
    }
    setPeriodLabel(m_timeBig, today, false);
    setPeriodLabel(m_timeEnd, today, true);
    // 2-3. CSV and the default period chosen.
    chooseType(true);
    choosePeriod(false);
    // 4-5. The Wialon template list with "КОНТРОЛЬ" preselected (the last such item), or no PDF row.
    if (m_wialon) {
        m_pdf->addItems(m_templates);
        // After addItems the first template is current. The loop keeps the index of the last name
        // that contains "КОНТРОЛЬ", so it wins over earlier matches.
        int pick = -1;
        for (int i = 0; i < m_templates.size(); ++i)
            if (m_templates.at(i).contains(QStringLiteral("КОНТРОЛЬ")))
                pick = i;
        if (pick >= 0)
            m_pdf->setCurrentIndex(pick);
        // Sets the tool tip for the starting template, because setCurrentIndex does not emit
        // activated.
        ComboBox_RPTpdfChange();
        // With no templates the PDF row is disabled; Rectangle_TypeKClick checks isEnabled, so
        // neither the row nor the combo box can choose PDF.
        if (m_templates.isEmpty()) {
            m_typeK->setEnabled(false);
            m_typeK->setToolTip(QStringLiteral("Список шаблонов отчетов Wialon пуст: он заполняется при выборе крана Wialon Hosting."));
        }
    } else {
        // Without Wialon the PDF row is hidden and CSV stays chosen, so Image_OKClick always
        // reports kind 1.
        m_typeK->hide();
    }
    // The whole dialog at its natural size (adjustSize() would cap it at part of a small screen).
    resize(sizeHint());
}

void TForm_VNT_SetRPT::buildUi(const QString &craneName)
{
    // Lays out the heading, the crane line, the two type rows, the two period rows and the OK and
    // close images, and connects each clickable widget to its handler.
    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(14, 12, 14, 12);
    v->setSpacing(8);

    auto *heading = plainLabel(QStringLiteral("Параметры отчета о работе крана"), this, QStringLiteral("Label_Head"));
    QFont hf = heading->font();
    hf.setBold(true);
    // The heading is bold and 1.3 times the default point size.
    hf.setPointSizeF(hf.pointSizeF() * 1.3);
    heading->setFont(hf);
    v->addWidget(heading);
    v->addWidget(plainLabel(QStringLiteral("Выбор типа, формата и периода для создания отчета"), this));
    auto *craneRow = new QHBoxLayout;
    craneRow->addWidget(plainLabel(QStringLiteral("Кран: "), this));
    auto *crane = plainLabel(craneName, this, QStringLiteral("Label_CraneName"));
    QFont cf = crane->font();
    cf.setBold(true);
    crane->setFont(cf);
    craneRow->addWidget(crane, 1);
    v->addLayout(craneRow);

    // Report kind.
    v->addWidget(groupTitle(QStringLiteral("Тип отчета"), this));
    auto *typeGroup = new QVBoxLayout;
    typeGroup->setSpacing(4);
    typeGroup->setObjectName(QStringLiteral("Layout_Type"));
    {
        auto *body = new QWidget;
        auto *b = new QVBoxLayout(body);
        b->setContentsMargins(0, 0, 0, 0);
        b->addWidget(groupTitle(QStringLiteral("Отчет \"АНАЛИЗ\""), body));
        auto *text = plainLabel(QStringLiteral("Отчет в формате CSV. Предназначен для анализа работы крана с испльзованием "
                                               "анимированной модели крана и сооздания отчетов MS Excel"),
                                body);
        text->setWordWrap(true);
        b->addWidget(text);
        ClickableImage *ico = nullptr;
        m_typeA = choiceRow(this, QStringLiteral("Rectangle_TypeA"), QStringLiteral("Image_IcoTypeA"), QStringLiteral("ui_rpt_csv"),
                            QStringLiteral("Image_TypeA"), body, &ico, &m_tickTypeA);
        connect(m_typeA, &ClickableFrame::clicked, this, [this] { Rectangle_TypeAClick(); });
        connect(ico, &ClickableImage::clicked, this, [this] { Image_IcoTypeAClick(); });
        typeGroup->addWidget(m_typeA);
    }
    {
        auto *body = new QWidget;
        auto *b = new QVBoxLayout(body);
        b->setContentsMargins(0, 0, 0, 0);
        b->addWidget(groupTitle(QStringLiteral("Отчеты PDF:"), body));
        m_pdf = new QComboBox(body);
        m_pdf->setObjectName(QStringLiteral("ComboBox_RPTpdf"));
        m_pdf->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        m_pdf->setMinimumContentsLength(24);
        b->addWidget(m_pdf);
        ClickableImage *ico = nullptr;
        m_typeK = choiceRow(this, QStringLiteral("Rectangle_TypeK"), QStringLiteral("Image_IcoTypeK"), QStringLiteral("ui_rpt_pdf"),
                            QStringLiteral("Image_TypeK"), body, &ico, &m_tickTypeK);
        connect(m_typeK, &ClickableFrame::clicked, this, [this] { Rectangle_TypeKClick(); });
        connect(ico, &ClickableImage::clicked, this, [this] { Image_IcoTypeKClick(); });
        // activated fires only when the user picks an item, not for setCurrentIndex in the
        // constructor, so only a user's pick switches to the PDF report.
        connect(m_pdf, &QComboBox::activated, this, [this] {
            ComboBox_RPTpdfChange();
            Rectangle_TypeKClick(); // picking a template means the PDF report
        });
        typeGroup->addWidget(m_typeK);
    }
    v->addLayout(typeGroup);

    // Period.
    v->addWidget(groupTitle(QStringLiteral("Период"), this));
    {
        auto *body = new QWidget;
        auto *b = new QVBoxLayout(body);
        b->setContentsMargins(0, 0, 0, 0);
        b->addWidget(groupTitle(QStringLiteral("Период по умолчанию"), body));
        b->addWidget(plainLabel(QStringLiteral("24 часа с даты поступления последнего сообщения"), body));
        ClickableImage *ico = nullptr;
        m_timeDef = choiceRow(this, QStringLiteral("Rectangle_TimeDef"), QStringLiteral("Image_IcoTimeDef"),
                              QStringLiteral("ui_period_day"), QStringLiteral("Image_TimeDef"), body, &ico, &m_tickTimeDef);
        connect(m_timeDef, &ClickableFrame::clicked, this, [this] { Rectangle_TimeDefClick(); });
        connect(ico, &ClickableImage::clicked, this, [this] { Image_IcoTimeDefClick(); });
        v->addWidget(m_timeDef);
    }
    {
        auto *body = new QWidget;
        auto *b = new QVBoxLayout(body);
        b->setContentsMargins(0, 0, 0, 0);
        b->addWidget(groupTitle(QStringLiteral("Произвольный период"), body));
        auto *range = new QHBoxLayout;
        range->addWidget(plainLabel(QStringLiteral("C "), body));
        m_timeBig = plainLabel(QString(), body, QStringLiteral("Label_TimeBig"));
        range->addWidget(m_timeBig);
        range->addSpacing(8);
        range->addWidget(plainLabel(QStringLiteral("по "), body));
        m_timeEnd = plainLabel(QString(), body, QStringLiteral("Label_TimeEnd"));
        range->addWidget(m_timeEnd);
        range->addStretch();
        b->addLayout(range);
        auto *cals = new QGridLayout;
        cals->addWidget(plainLabel(QStringLiteral("Начало периода"), body), 0, 0);
        cals->addWidget(plainLabel(QStringLiteral("Окончание периода"), body), 0, 1);
        m_calBig = new QCalendarWidget(body);
        m_calBig->setObjectName(QStringLiteral("Calendar_TimeBig"));
        m_calEnd = new QCalendarWidget(body);
        m_calEnd->setObjectName(QStringLiteral("Calendar_TimeEnd"));
        for (QCalendarWidget *cal : {m_calBig, m_calEnd}) {
            // Russian locale for the month and day names in the calendars.
            cal->setLocale(QLocale(QLocale::Russian, QLocale::Russia));
            cal->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
            cal->setGridVisible(false);
            cal->setMinimumSize(cal->sizeHint()); // never squeezed under the warning below
        }
        cals->addWidget(m_calBig, 1, 0);
        cals->addWidget(m_calEnd, 1, 1);
        b->addLayout(cals);
        auto *warn = plainLabel(QStringLiteral("Выбор большого периода, увеличивает время подготовки отчета!!! "
                                               "Рекоменованный - 1...7 дней."),
                                body, QStringLiteral("Label_Warning"));
        warn->setWordWrap(true);
        warn->setStyleSheet(QStringLiteral("color: #b03000;"));
        b->addWidget(warn);
        ClickableImage *ico = nullptr;
        m_timePer = choiceRow(this, QStringLiteral("Rectangle_TimeRer"), QStringLiteral("Image_IcoTimePer"),
                              QStringLiteral("ui_period_range"), QStringLiteral("Image_TimePer"), body, &ico, &m_tickTimePer);
        connect(m_timePer, &ClickableFrame::clicked, this, [this] { Rectangle_TimeRerClick(); });
        connect(ico, &ClickableImage::clicked, this, [this] { Image_IcoTimePerClick(); });
        // Each calendar change selects the custom period and refreshes that calendar's label and
        // seconds.
        connect(m_calBig, &QCalendarWidget::selectionChanged, this, [this] { Calendar_TimeBigChange(); });
        connect(m_calEnd, &QCalendarWidget::selectionChanged, this, [this] { Calendar_TimeEndChange(); });
        v->addWidget(m_timePer);
    }

    // OK and close.
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    // OK and close are clickable images with captions, not push buttons.
    auto *ok = new ClickableImage(QStringLiteral("Image_OK"), QStringLiteral("ui_ok"), 36, this);
    ok->setToolTip(QStringLiteral("Загрузить отчет"));
    ok->setCursor(Qt::PointingHandCursor);
    buttons->addWidget(ok);
    buttons->addWidget(plainLabel(QStringLiteral("Загрузить"), this));
    buttons->addSpacing(18);
    auto *close = new ClickableImage(QStringLiteral("Image_Close"), QStringLiteral("ui_close"), 36, this);
    close->setToolTip(QStringLiteral("Закрыть без отчета"));
    close->setCursor(Qt::PointingHandCursor);
    buttons->addWidget(close);
    buttons->addWidget(plainLabel(QStringLiteral("Закрыть"), this));
    v->addLayout(buttons);
    connect(ok, &ClickableImage::clicked, this, [this] { Image_OKClick(); });
    connect(close, &ClickableImage::clicked, this, [this] { Image_CloseClick(); });
}

// Shows one of the two ticks and fills its row white. Image_OKClick reads these ticks, so they are
// the dialog's state.
void TForm_VNT_SetRPT::chooseType(bool csv)
{
    m_tickTypeA->setVisible(csv);
    m_tickTypeK->setVisible(!csv);
    m_typeA->setFillColor(csv ? kChosen : kOther);
    m_typeK->setFillColor(csv ? kOther : kChosen);
}

void TForm_VNT_SetRPT::choosePeriod(bool custom)
{
    m_tickTimeDef->setVisible(!custom);
    m_tickTimePer->setVisible(custom);
    m_timeDef->setFillColor(custom ? kOther : kChosen);
    m_timePer->setFillColor(custom ? kChosen : kOther);
}

void TForm_VNT_SetRPT::setPeriodLabel(QLabel *label, const QDate &day, bool end)
{
    // A day shows as dd.MM.yyyy followed by 00:00:00 for a begin or 23:59:59 for an end, and the
    // tool tip carries the matching UTC seconds.
    label->setText(day.toString(QStringLiteral("dd.MM.yyyy")) + (end ? QStringLiteral(" 23:59:59") : QStringLiteral(" 00:00:00")));
    label->setToolTip(periodSeconds(day, end));
}

void TForm_VNT_SetRPT::Rectangle_TypeAClick() { chooseType(true); }

// The PDF choice takes effect only while its row is enabled.
void TForm_VNT_SetRPT::Rectangle_TypeKClick()
{
    if (m_typeK->isEnabled())
        chooseType(false);
}

// The tool tip repeats the current template name, which may be longer than the box can show.
void TForm_VNT_SetRPT::ComboBox_RPTpdfChange() { m_pdf->setToolTip(m_pdf->currentText()); }

void TForm_VNT_SetRPT::Rectangle_TimeDefClick() { choosePeriod(false); }

void TForm_VNT_SetRPT::Rectangle_TimeRerClick() { choosePeriod(true); }

void TForm_VNT_SetRPT::Calendar_TimeBigChange()
{
    choosePeriod(true);
    setPeriodLabel(m_timeBig, m_calBig->selectedDate(), false);
}

void TForm_VNT_SetRPT::Calendar_TimeEndChange()
{
    choosePeriod(true);
    setPeriodLabel(m_timeEnd, m_calEnd->selectedDate(), true);
}

void TForm_VNT_SetRPT::Image_OKClick()
{
    ReportSettings r;
    // isVisibleTo(this) reads the tick's own visibility, which holds even while the dialog itself
    // is not shown.
    const bool custom = m_tickTimePer->isVisibleTo(this);
    if (m_wialon) {
        const bool pdf = m_tickTypeK->isVisibleTo(this);
        // 2 means the server-made PDF with the chosen template, and 1 means CSV.
        r.kind = pdf ? 2 : 1;
        if (pdf)
            r.templateName = m_pdf->currentText();
        // The period stays "0" and "0" unless the custom period is chosen; in that case the
        // labels' tool tips supply the seconds.
        if (custom) {
            QString begin = m_timeBig->toolTip(), end = m_timeEnd->toolTip();
            // The texts are compared as numbers and swapped when the end comes earlier. With the
            // begin calendar on a later day than the end calendar, start becomes the end
            // calendar's 23:59:59 and end becomes the begin calendar's 00:00:00.
            if (end.toLongLong() < begin.toLongLong())
                std::swap(begin, end);
            r.start = begin;
            r.end = end;
        }
    } else {
        // Without Wialon the kind is CSV, and the two seconds go out in the calendars' order.
        r.kind = 1;
        if (custom) {
            r.start = m_timeBig->toolTip();
            r.end = m_timeEnd->toolTip();
        }
    }
    m_result = r;
    accept();
}

void TForm_VNT_SetRPT::Image_CloseClick()
{
    // Closing leaves kind 0 and the default period, so the caller can tell that no report was
    // asked for.
    m_result = ReportSettings();
    // QDialog::reject is called directly, because this class's reject() calls this handler again.
    QDialog::reject();
}

// Esc and the title bar's close both go through the same reset as the close image.
void TForm_VNT_SetRPT::reject() { Image_CloseClick(); }

} // namespace vnt
