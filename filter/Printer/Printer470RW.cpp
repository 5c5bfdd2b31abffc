#include "Printer/Printer470RW.h"

#include "Command/CmdHandler.h"
#include "Log/ILogManager.h"

// The G470RW takes text commands only and acknowledges none of them. It has
// no duplex sequence: the base PrintDuplexNormal sends nothing.

bool Printer470RW::PrintSimplex()
{
    PrintSettings();
    RbnType* front = m_pRbnType[FRONT];
    if (front == nullptr || !front->SendOnePage()) return false;
    return wRWCardOut();
}

void Printer470RW::PrintSettings()
{
    const unsigned char printTemp = static_cast<unsigned char>(m_jobInfo.RWPrtTemp());
    wRWCardType(static_cast<rw_card_type_e>(m_jobInfo.RWCardType()));
    wRWCardInput(static_cast<rw_card_input_e>(m_jobInfo.RWCardInput()));
    wRWCardOutput(static_cast<rw_card_output_e>(m_jobInfo.RWCardOutput()));
    wRWPrintTemperature(printTemp);
    // The printer's contrast follows the print temperature; the job has no
    // contrast setting of its own.
    wRWContrast(printTemp);
    wRWPrintSpeed(static_cast<unsigned char>(m_jobInfo.RWSpeed()));
    wRWErasingTemperature(static_cast<unsigned char>(m_jobInfo.RWEraseTemp()));
    wRWSerialStart();
    wRWSetCardSurface();
}
