/*
 * Each reader does the lookup and the conversion inside its own try block, so a VbError from
 * either becomes a report and an empty result. The text readers share one trimming helper and
 * differ in record set type and error text; the integer reader logs where they show a box.
 */
#include "export/run/FieldReaders.h"

#include "export/base/ErrorHandling.h"
#include "export/base/ErrorLine.h"
#include "export/base/RunLog.h"
#include "export/base/VbRuntime.h"
#include "platform/db/Ado.h"
#include "platform/db/Dao.h"

namespace {

std::string trimmedText(const db::Value& v)
{
    // Null is settled before the conversion; a text of blanks alone also ends empty, so callers
    // cannot tell the two apart.
    return v.isNull() ? std::string() : vb::Trim(v.toText());
}

} // namespace

std::string strAvoidNull(db::ado::Recordset& rsSource, std::string_view strFieldName)
{
    try {
        return trimmedText(rsSource.Fields(strFieldName).Value());
    } catch (const VbError& e) {
        ShowErrorMessage(ErrorLine("Error ", e, ModuleTail("strAvoidNull", "Module1")), false);
        return {};
    }
}

std::string strAvoidNull_dao(db::dao::Recordset& rsSource, std::string_view strFieldName)
{
    try {
        return trimmedText(rsSource.Fields(strFieldName).Value());
    } catch (const VbError& e) {
        ShowErrorMessage(
            ErrorLine("Error ", e, ModuleTail("strAvoidNull_dao", "Module1") + ":" + std::string(strFieldName)), false);
        return {};
    }
}

int16_t iAvoidNull(db::ado::Recordset& rsSource, std::string_view strFieldName)
{
    try {
        const db::Value v = rsSource.Fields(strFieldName).Value();
        // A stored 0, a Null and a failed read all give 0; only the failed read leaves a log line.
        return v.isNull() ? int16_t{0} : v.toInteger();
    } catch (const VbError& e) {
        LogLine(ErrorLine("(error) ", e, ModuleTail("iAvoidNull", "Module1") + ":" + std::string(strFieldName)));
        return 0;
    }
}
