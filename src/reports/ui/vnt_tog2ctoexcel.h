#pragma once
// The ОГ-2С report builder (.bin dumps); see RecorderReportThread.

#include "reports/ui/vnt_tlirtoexcel.h"

namespace vnt {

class TOGToExcel : public RecorderReportThread
{
    Q_OBJECT
public:
    using RecorderReportThread::RecorderReportThread;
};

} // namespace vnt
