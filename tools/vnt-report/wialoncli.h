#pragma once
// Command-line pieces shared by the Wialon subcommands: the service word, the key file and the
// client built from them exactly as the station builds it.

#include "services/wialon.h"

#include <QMap>
#include <QStringList>

#include <memory>

namespace vntreport {

class WialonCli
{
public:
    // Parses "wialon --key KEYFILE" and the value options named in `valueOptions` (e.g. "--object").
    // Prints the reason and returns false on a bad command line.
    bool parse(const QStringList &args, const QStringList &valueOptions);
    QString value(const QString &option) const { return m_values.value(option); }
    bool has(const QString &option) const { return m_values.contains(option); }

    // Reads the key file and the command templates (from --program-dir, else the current folder,
    // else the folder of vnt-report) and builds the client.
    std::unique_ptr<vnt::wialon::Client> makeClient(QString *error) const;
    QString programDir() const;

private:
    QMap<QString, QString> m_values;
};

} // namespace vntreport
