#pragma once
// Command-line pieces shared by the service subcommands (objects, download): the service word, the
// key file and the client driver built from them exactly as the station builds them.

#include "services/servicedriver.h"

#include <QMap>
#include <QStringList>

#include <memory>

namespace vntreport {

class ServiceCli
{
public:
    // Parses "<service> --key KEYFILE" and the value options named in `valueOptions` (e.g.
    // "--object"). Prints the reason and returns false on a bad command line.
    bool parse(const QStringList &args, const QStringList &valueOptions);
    QString value(const QString &option) const { return m_values.value(option); }
    bool has(const QString &option) const { return m_values.contains(option); }
    vnt::ServiceKind kind() const { return m_kind; }

    // Reads the key file and the command templates (from --program-dir, else the current folder,
    // else the folder of vnt-report) and builds the client's driver.
    std::unique_ptr<vnt::ServiceDriver> makeDriver(QString *error) const;
    QString programDir() const;

private:
    vnt::ServiceKind m_kind = vnt::ServiceKind::Wialon;
    QMap<QString, QString> m_values;
};

} // namespace vntreport
