/* The Norvik SDK: USB payment card readers for point-of-sale programs.
 *
 * Conventions of all headers:
 *  - An operation returns 0 for success, else a code of norvik/results.h. Where two are given, as
 * in "1 / 147", the first is the code on a UXA or EJK reader and the second on any other.
 *  - Unless it says otherwise, an operation that talks to the reader can also return "not
 *    connected" (1 / 147), "bad argument" (4 / 5), the busy code of the work that is under way, 10
 *    when the exchange fails, and the reader's own status or error code.
 *  - A length passed by pointer is the buffer's capacity going in and the result's length coming
 *    out. A result that does not fit gives 22 / 146.
 *  - All state is process-wide: one link, one current reader, one callback of each kind.
 *  - What a callback is handed is valid during the call only.
 */
#ifndef NORVIK_SDK_H
#define NORVIK_SDK_H

#include "norvik/admin.h"
#include "norvik/aid_lists.h"
#include "norvik/api.h"
#include "norvik/apps.h"
#include "norvik/byte_array.h"
#include "norvik/camera.h"
#include "norvik/card_data.h"
#include "norvik/certificates.h"
#include "norvik/comm.h"
#include "norvik/config.h"
#include "norvik/ctls.h"
#include "norvik/ctls_config.h"
#include "norvik/device.h"
#include "norvik/emv.h"
#include "norvik/emv_config.h"
#include "norvik/felica.h"
#include "norvik/files.h"
#include "norvik/firmware.h"
#include "norvik/gateway.h"
#include "norvik/gateway_tools.h"
#include "norvik/icc.h"
#include "norvik/keys.h"
#include "norvik/l2.h"
#include "norvik/lcd.h"
#include "norvik/lcd_graphics.h"
#include "norvik/lcd_screens.h"
#include "norvik/legacy.h"
#include "norvik/logging.h"
#include "norvik/messages.h"
#include "norvik/msr.h"
#include "norvik/parsers.h"
#include "norvik/pin.h"
#include "norvik/plugins.h"
#include "norvik/protocol.h"
#include "norvik/results.h"
#include "norvik/rki.h"
#include "norvik/semver.h"
#include "norvik/sha256.h"
#include "norvik/tlv.h"
#include "norvik/transaction.h"
#include "norvik/utils.h"

#endif
