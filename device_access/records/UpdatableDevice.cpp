/*
 * Steps the device's current processor through the occupied slots of the chosen firmware, maps the
 * current processor to an update-record slot, and builds the tool-tip text. m_nProcessor starts at
 * -1, so the first NextProcessor finds the lowest occupied slot, and each later call moves past
 * the one before.
 */
#include "UpdatableDevice.h"

#include "AppLogs.h"
#include "FirmwareEntry.h"
#include "KavrexException.h"
#include "Text.h"

int32_t UpdatableDevice::FindProcessorAfter(int32_t after) const
{
    const FirmwareSelection* selection = m_pSelection.load();
    if (!selection) return -1;
    // The search starts at after + 1 and never below 0, so the initial -1 searches from slot 0.
    for (int32_t i = after + 1 < 0 ? 0 : after + 1; i < int32_t(FirmwareSelection::kSlots); ++i)
        if ((*selection)[i]) return i;
    return -1;
}

int32_t UpdatableDevice::NextProcessor()
{
    const int32_t next = FindProcessorAfter(m_nProcessor.load());
    // Past the last occupied slot the index stays as it is and -1 is returned, so HasNextProcessor
    // is false from then on.
    if (next >= 0) m_nProcessor.store(next);
    return next;
}

bool UpdatableDevice::HasNextProcessor() const { return FindProcessorAfter(m_nProcessor.load()) >= 0; }

int32_t UpdatableDevice::GetProcessorIndex() const
{
    const int32_t processor = m_nProcessor.load();
    if (processor != -1) return processor;
    switch (m_info.m_nAnswerFormat.load()) {
    case 0: throw KavrexException("При запросе индекса процессора не определен размер ответа");
    case 3: return 1;
    default: return 0;
    }
}

namespace {
const char* SourceText(DeviceSource source)
{
    switch (source) {
    case DeviceSource::Undefined: return "неопределено";
    case DeviceSource::Structure: return "Halvex";
    default: return "сервера ZeltDisp";
    }
}

const char* AnswerFormatText(int32_t format)
{
    switch (format) {
    case 1: return "Сокращённый ответ\r\n";
    case 2: return "Расширенный ответ\r\n";
    case 3: return "Расширенный ответ для Kavrex\r\n";
    default: return "Неизвестный формат ответа\r\n";
    }
}

std::string FirmwareLine(int slotShown, const FirmwareEntry& entry)
{
    // slotShown is printed as given: the per-processor format prints the slot index itself, and
    // the other formats print 1 for slot 0.
    return Format("Для процессора %d: адрес прошивки - %s, версия - %s.\r\n", slotShown, entry.m_strUrl.c_str(),
                  entry.m_version.ToString().c_str());
}
}  // namespace

std::string UpdatableDevice::BuildDescription(bool withVersion) const
{
    std::string text;
    try {
        // Any part below that throws ends in the catch, and the text built up to that part is
        // still returned.
        text += GetTypeName() + " " + GetAddressText() + ". " + GetStateName() + ".\r\n";
        text += m_info.GetTitle() + "\r\n";
        text += std::string("NVRam ") + (m_info.m_bNvram.load() ? "+" : "-") + "\r\n";
        text += std::string("Устройства из: ") + SourceText(m_nSource) + "\r\n";
        if (withVersion) text += "Версия " + m_info.GetVersion().ToString() + "\r\n";
        const int32_t format = m_info.m_nAnswerFormat.load();
        text += AnswerFormatText(format);
        if (m_bGgs.load()) text += "Включена ГГС\r\n";
        if (const FirmwareSelection* selection = m_pSelection.load()) {
            // Format 3 lists every occupied slot; any other format lists only slot 0.
            if (format == 3) {
                for (size_t i = 0; i < FirmwareSelection::kSlots; ++i)
                    if ((*selection)[i]) text += FirmwareLine(int(i), *(*selection)[i]);
            } else if ((*selection)[0]) {
                text += FirmwareLine(1, *(*selection)[0]);
            }
        }
    } catch (...) {
        CountCaught(91);
    }
    return text;
}
