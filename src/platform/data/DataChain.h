#pragma once

#include "platform/data/DataSet.h"

#include <QString>

#include <tuple>

namespace platform {

// A screen's dataset provider, client dataset and data source, made under the
// owner and wired as the form designer wires them: the provider feeds the
// client dataset, the source shows it. Each carries its kind and the stem as
// its name ("DataSetProviderSea", "ClientDataSetSea", "DataSourceSea").
std::tuple<DataSetProvider *, ClientDataSet *, DataSource *> MakeDataChain(QObject *owner, const QString &stem);

} // namespace platform
