/*
 * Builds the refusal text for a field that is not binary, and the exception that carries that text
 * together with the field's type number.
 */
#include "core/transfer/NotABlob.h"

#include "core/report/Contact.h"

namespace transfer {

QString notABlobMessage(int adoType) {
    return kNotABlobLead + QStringLiteral("\r\r") + kNotABlobMailLead +
           QString::fromLatin1(report::kSupportEmail) + kNotABlobMailTail + QStringLiteral("\r\r") +
           kNotABlobTypeLabel + QString::number(adoType);
}

NotABlobField::NotABlobField(int adoType)
    : std::runtime_error(notABlobMessage(adoType).toStdString()), adoType(adoType) {}

}  // namespace transfer
