#pragma once

#include <QByteArray>
#include <QString>

namespace platform {

// The files the program exchanges are in Windows-31J (CP932).
// Characters CP932 cannot hold become '?'; bytes that are not valid CP932
// become U+FFFD. Neither direction ever fails.
QByteArray toAnsi(const QString& text);
QString fromAnsi(const QByteArray& bytes);

} // namespace platform
