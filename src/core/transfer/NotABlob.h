#pragma once

#include <QString>
#include <stdexcept>

namespace transfer {

// Both transfers refuse a field that is not binary (ADO type other than 204
// and 205), and say so in the same words.

// The pieces of the refusal; see notABlobMessage().
inline const QString kNotABlobLead = QStringLiteral("Selected field does not appear to be a blob.");
inline const QString kNotABlobMailLead =
    QStringLiteral("If you feel that this is a valid field, please email ");
inline const QString kNotABlobMailTail = QStringLiteral(" with this: ");
inline const QString kNotABlobTypeLabel = QStringLiteral("Type: ");

// The refusal text for a field of this ADO type number: the lead, two "\r",
// the support address line, two "\r", then "Type: " and the number.
QString notABlobMessage(int adoType);

// The upload's refusal: what() is notABlobMessage(adoType).
class NotABlobField : public std::runtime_error {
public:
    explicit NotABlobField(int adoType);
    int adoType;
};

}  // namespace transfer
