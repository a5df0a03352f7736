/*
 * Builds a provider, client dataset and data source under one owner and links them in that order,
 * each named by its kind followed by the stem.
 */
#include "platform/data/DataChain.h"

namespace platform {

std::tuple<DataSetProvider *, ClientDataSet *, DataSource *> MakeDataChain(QObject *owner, const QString &stem)
{
    auto *provider = new DataSetProvider(owner);
    provider->setObjectName(QStringLiteral("DataSetProvider") + stem);
    auto *dataSet = new ClientDataSet(owner);
    dataSet->setObjectName(QStringLiteral("ClientDataSet") + stem);
    dataSet->setProvider(provider);
    auto *source = new DataSource(owner);
    source->setObjectName(QStringLiteral("DataSource") + stem);
    source->setDataSet(dataSet);
    // The owner is the Qt parent of all three, so it deletes them with itself.
    return {provider, dataSet, source};
}

} // namespace platform
