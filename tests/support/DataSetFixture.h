#pragma once

#include "platform/data/DataSet.h"
#include "support/TestDatabase.h"

#include <gtest/gtest.h>

namespace testsupport {

// A client dataset on a fresh database, fed as the screens feed theirs
// (statement, provider, dataset); the load slices of before the test come
// back after it.
struct DataSetFixture : ::testing::Test {
    TempDatabase db;
    platform::Connection connection;
    platform::SQLDataSet source{&connection};
    platform::DataSetProvider provider;
    platform::ClientDataSet cds;
    platform::LoadSlices saved = platform::ClientDataSet::CurrentLoadSlices();

    void SetUp() override
    {
        connection.params() = db.params();
        provider.setDataSet(&source);
        cds.setProvider(&provider);
    }
    void TearDown() override
    {
        cds.Close();
        platform::ClientDataSet::SetLoadSlices(saved);
    }
    // Exact slices: three rows before Open returns, then two a slice.
    static void exactSlices()
    {
        platform::LoadSlices slices;
        slices.firstRows = 3;
        slices.sliceRows = 2;
        platform::ClientDataSet::SetLoadSlices(slices);
    }
};

} // namespace testsupport
