#include "core/odbc/KerberosTicket.h"

#include <gssapi/gssapi.h>
#include <gssapi/gssapi_krb5.h>

namespace odbc {

bool holdsKerberosTicket() {
    // The default initiator credential of the Kerberos mechanism: the
    // cache's principal. Its remaining lifetime is 0 once the ticket expired.
    gss_OID_desc mechanism = *gss_mech_krb5;
    gss_OID_set_desc mechanisms{1, &mechanism};
    OM_uint32 minor = 0;
    gss_cred_id_t credential = GSS_C_NO_CREDENTIAL;
    const OM_uint32 major = gss_acquire_cred(&minor, GSS_C_NO_NAME, GSS_C_INDEFINITE, &mechanisms,
                                             GSS_C_INITIATE, &credential, nullptr, nullptr);
    if (GSS_ERROR(major)) return false;
    OM_uint32 lifetime = 0;
    const OM_uint32 inquired =
        gss_inquire_cred(&minor, credential, nullptr, &lifetime, nullptr, nullptr);
    gss_release_cred(&minor, &credential);
    return !GSS_ERROR(inquired) && lifetime > 0;
}

}  // namespace odbc
