/*
 * Answers whether a name is already defined by the device file or by the assembler, and by which
 * of them. reserved_name searches the large sorted table by halving and, if that finds nothing,
 * goes through the short assembler list one by one. The sorted table, before_without_case and
 * same_without_case all depend on the same folding by fold_case: a change to one of them, or an
 * entry put in the wrong place, can make the search miss names that are in the table. Everything
 * returned refers to constant tables, so results stay valid for the whole run.
 */
#include "bundle/reserved_names.h"

#include "bundle/windows_1252.h"

#include <algorithm>
#include <array>

namespace bundle {
namespace {

// Sorted as the letters' capitals sort, the order of same_without_case.
constexpr auto kDeviceNames = std::to_array<std::string_view>({
    "ACBG", "ACD", "ACI", "ACIaddr", "ACIC", "ACIE", "ACIS0", "ACIS1", "ACME", "ACO", "ACSR", "ADCCaddr",
    "ADCH", "ADCH0", "ADCH1", "ADCH2", "ADCH3", "ADCH4", "ADCH5", "ADCH6", "ADCH7", "ADCL", "ADCL0", "ADCL1",
    "ADCL2", "ADCL3", "ADCL4", "ADCL5", "ADCL6", "ADCL7", "ADCSR", "ADCSRA", "ADEN", "ADFR", "ADIE", "ADIF",
    "ADLAR", "ADMUX", "ADPS0", "ADPS1", "ADPS2", "ADSC", "AS0", "ASB", "ASRE", "ASSR", "BLB01", "BLB02",
    "BLB11", "BLB12", "BLBSET", "BODEN", "BODLEVEL", "BOOTRST", "BOOTSZ0", "BOOTSZ1", "BORF", "CAL0", "CAL1",
    "CAL2", "CAL3", "CAL4", "CAL5", "CAL6", "CAL7", "CKOPT", "CKSEL0", "CKSEL1", "CKSEL2", "CKSEL3", "COM00",
    "COM01", "COM1A0", "COM1A1", "COM1B0", "COM1B1", "COM1C0", "COM1C1", "COM20", "COM21", "COM3A0", "COM3A1",
    "COM3B0", "COM3B1", "COM3C0", "COM3C1", "CPHA", "CPOL", "CS00", "CS01", "CS02", "CS10", "CS11", "CS12",
    "CS20", "CS21", "CS22", "CS30", "CS31", "CS32", "CTC0", "CTC10", "CTC11", "CTC2", "CTC30", "CTC31",
    "DDA0", "DDA1", "DDA2", "DDA3", "DDA4", "DDA5", "DDA6", "DDA7", "DDB0", "DDB1", "DDB2", "DDB3", "DDB4",
    "DDB5", "DDB6", "DDB7", "DDC0", "DDC1", "DDC2", "DDC3", "DDC4", "DDC5", "DDC6", "DDC7", "DDD0", "DDD1",
    "DDD2", "DDD3", "DDD4", "DDD5", "DDD6", "DDD7", "DDE0", "DDE1", "DDE2", "DDE3", "DDE4", "DDE5", "DDE6",
    "DDE7", "DDF0", "DDF1", "DDF2", "DDF3", "DDF4", "DDF5", "DDF6", "DDF7", "DDG0", "DDG1", "DDG2", "DDG3",
    "DDG4", "DDRA", "DDRB", "DDRC", "DDRD", "DDRE", "DDRF", "DDRG", "DOR0", "DOR1", "DORD", "E2END",
    "EEADRBITS", "EEARH", "EEARL", "EECR", "EEDR", "EEDR0", "EEDR1", "EEDR2", "EEDR3", "EEDR4", "EEDR5",
    "EEDR6", "EEDR7", "EEMWE", "EEPROMEND", "EERE", "EERIE", "EESAVE", "EEWE", "EICRA", "EICRB", "EIFR",
    "EIMSK", "ENI2C", "ERDYaddr", "ETIFR", "ETIMSK", "EXTRF", "FE0", "FE1", "FIRSTBOOTSTART", "FLASHEND",
    "FOC0", "FOC1A", "FOC1B", "FOC1C", "FOC2", "FOC3A", "FOC3B", "FOC3C", "FOURTHBOOTSTART", "GICR", "GIFR",
    "GIMSK", "I2AR", "I2BR", "I2CR", "I2DR", "I2EA", "I2EN", "I2GCE", "I2IE", "I2INT", "I2S3", "I2S4", "I2S5",
    "I2S6", "I2S7", "I2SR", "I2STA", "I2STO", "I2WC", "ICES1", "ICES3", "ICF1", "ICF3", "ICNC1", "ICNC3",
    "ICP1addr", "ICP3addr", "ICR1H", "ICR1L", "ICR3H", "ICR3L", "IDRD", "INT0", "INT0addr", "INT1",
    "INT1addr", "INT2", "INT2addr", "INT3", "INT3addr", "INT4", "INT4addr", "INT5", "INT5addr", "INT6",
    "INT6addr", "INT7", "INT7addr", "INTF0", "INTF1", "INTF2", "INTF3", "INTF4", "INTF5", "INTF6", "INTF7",
    "INT_VECTORS_SIZE", "IOEND", "ISC00", "ISC01", "ISC10", "ISC11", "ISC20", "ISC21", "ISC30", "ISC31",
    "ISC40", "ISC41", "ISC50", "ISC51", "ISC60", "ISC61", "ISC70", "ISC71", "IVCE", "IVSEL", "JTAGEN", "JTD",
    "JTRF", "LARGEBOOTSTART", "LB1", "LB2", "M103C", "MCUCR", "MCUCSR", "MPCM0", "MPCM1", "MSTR", "MUX0",
    "MUX1", "MUX2", "MUX3", "MUX4", "NRWW_START_ADDR", "NRWW_STOP_ADDR", "OC0addr", "OC1Aaddr", "OC1Baddr",
    "OC1Caddr", "OC2addr", "OC3Aaddr", "OC3Baddr", "OC3Caddr", "OCDEN", "OCDR", "OCDR0", "OCDR1", "OCDR2",
    "OCDR3", "OCDR4", "OCDR5", "OCDR6", "OCDR7", "OCF0", "OCF1A", "OCF1B", "OCF1C", "OCF2", "OCF3A", "OCF3B",
    "OCF3C", "OCIE0", "OCIE1A", "OCIE1B", "OCIE1C", "OCIE2", "OCIE3A", "OCIE3B", "OCIE3C", "OCR0", "OCR0UB",
    "OCR0_0", "OCR0_1", "OCR0_2", "OCR0_3", "OCR0_4", "OCR0_5", "OCR0_6", "OCR0_7", "OCR1AH", "OCR1AL",
    "OCR1BH", "OCR1BL", "OCR1CH", "OCR1CL", "OCR2", "OCR2_0", "OCR2_1", "OCR2_2", "OCR2_3", "OCR2_4",
    "OCR2_5", "OCR2_6", "OCR2_7", "OCR3AH", "OCR3AL", "OCR3BH", "OCR3BL", "OCR3CH", "OCR3CL", "OSCCAL",
    "OVF0addr", "OVF1addr", "OVF2addr", "OVF3addr", "PA0", "PA1", "PA2", "PA3", "PA4", "PA5", "PA6", "PA7",
    "PAGESIZE", "PB0", "PB1", "PB2", "PB3", "PB4", "PB5", "PB6", "PB7", "PC0", "PC1", "PC2", "PC3", "PC4",
    "PC5", "PC6", "PC7", "PD0", "PD1", "PD2", "PD3", "PD4", "PD5", "PD6", "PD7", "PE0", "PE1", "PE2", "PE3",
    "PE4", "PE5", "PE6", "PE7", "PF0", "PF1", "PF2", "PF3", "PF4", "PF5", "PF6", "PF7", "PG0", "PG1", "PG2",
    "PG3", "PG4", "PGERS", "PGWRT", "PINA", "PINA0", "PINA1", "PINA2", "PINA3", "PINA4", "PINA5", "PINA6",
    "PINA7", "PINB", "PINB0", "PINB1", "PINB2", "PINB3", "PINB4", "PINB5", "PINB6", "PINB7", "PINC", "PINC0",
    "PINC1", "PINC2", "PINC3", "PINC4", "PINC5", "PINC6", "PINC7", "PIND", "PIND0", "PIND1", "PIND2", "PIND3",
    "PIND4", "PIND5", "PIND6", "PIND7", "PINE", "PINE0", "PINE1", "PINE2", "PINE3", "PINE4", "PINE5", "PINE6",
    "PINE7", "PINF", "PINF0", "PINF1", "PINF2", "PINF3", "PINF4", "PINF5", "PINF6", "PINF7", "PING", "PING0",
    "PING1", "PING2", "PING3", "PING4", "PORF", "PORTA", "PORTA0", "PORTA1", "PORTA2", "PORTA3", "PORTA4",
    "PORTA5", "PORTA6", "PORTA7", "PORTB", "PORTB0", "PORTB1", "PORTB2", "PORTB3", "PORTB4", "PORTB5",
    "PORTB6", "PORTB7", "PORTC", "PORTC0", "PORTC1", "PORTC2", "PORTC3", "PORTC4", "PORTC5", "PORTC6",
    "PORTC7", "PORTD", "PORTD0", "PORTD1", "PORTD2", "PORTD3", "PORTD4", "PORTD5", "PORTD6", "PORTD7",
    "PORTE", "PORTE0", "PORTE1", "PORTE2", "PORTE3", "PORTE4", "PORTE5", "PORTE6", "PORTE7", "PORTF",
    "PORTF0", "PORTF1", "PORTF2", "PORTF3", "PORTF4", "PORTF5", "PORTF6", "PORTF7", "PORTG", "PORTG0",
    "PORTG1", "PORTG2", "PORTG3", "PORTG4", "PSR0", "PSR1", "PSR2", "PSR3", "PSR321", "PUD", "PWM0", "PWM10",
    "PWM11", "PWM2", "PWM30", "PWM31", "RAMEND", "RAMPZ", "RAMPZ0", "REFS0", "REFS1", "RWWSB", "RWWSRE",
    "RWW_START_ADDR", "RWW_STOP_ADDR", "RXB80", "RXB81", "RXC0", "RXC1", "RXCIE0", "RXCIE1", "RXEN0", "RXEN1",
    "SE", "SECONDBOOTSTART", "SFIOR", "SIGNATURE_000", "SIGNATURE_001", "SIGNATURE_002", "SM0", "SM1", "SM2",
    "SMALLBOOTSTART", "SPCR", "SPDR", "SPDR0", "SPDR1", "SPDR2", "SPDR3", "SPDR4", "SPDR5", "SPDR6", "SPDR7",
    "SPE", "SPH", "SPI2X", "SPIaddr", "SPIE", "SPIEN", "SPIF", "SPL", "SPMCR", "SPMCSR", "SPMEN", "SPMIE",
    "SPMRaddr", "SPR0", "SPR1", "SPSR", "SRAM_SIZE", "SRAM_START", "SRE", "SREG", "SREG_C", "SREG_H",
    "SREG_I", "SREG_N", "SREG_S", "SREG_T", "SREG_V", "SREG_Z", "SRL0", "SRL1", "SRL2", "SRW00", "SRW01",
    "SRW10", "SRW11", "SUT0", "SUT1", "TCCR0", "TCCR1A", "TCCR1B", "TCCR1C", "TCCR2", "TCCR3A", "TCCR3B",
    "TCCR3C", "TCN0UB", "TCNT0", "TCNT0_0", "TCNT0_1", "TCNT0_2", "TCNT0_3", "TCNT0_4", "TCNT0_5", "TCNT0_6",
    "TCNT0_7", "TCNT1H", "TCNT1L", "TCNT2", "TCNT2_0", "TCNT2_1", "TCNT2_2", "TCNT2_3", "TCNT2_4", "TCNT2_5",
    "TCNT2_6", "TCNT2_7", "TCNT3H", "TCNT3L", "TCR0UB", "THIRDBOOTSTART", "TICIE1", "TICIE3", "TIFR", "TIMSK",
    "TOIE0", "TOIE1", "TOIE2", "TOIE3", "TOV0", "TOV1", "TOV2", "TOV3", "TSM", "TWA0", "TWA1", "TWA2", "TWA3",
    "TWA4", "TWA5", "TWA6", "TWAR", "TWBR", "TWBR0", "TWBR1", "TWBR2", "TWBR3", "TWBR4", "TWBR5", "TWBR6",
    "TWBR7", "TWCR", "TWD0", "TWD1", "TWD2", "TWD3", "TWD4", "TWD5", "TWD6", "TWD7", "TWDR", "TWEA", "TWEN",
    "TWGCE", "TWIaddr", "TWIE", "TWINT", "TWPS0", "TWPS1", "TWS0", "TWS1", "TWS3", "TWS4", "TWS5", "TWS6",
    "TWS7", "TWSR", "TWSTA", "TWSTO", "TWWC", "TXB80", "TXB81", "TXC0", "TXC1", "TXCIE0", "TXCIE1", "TXEN0",
    "TXEN1", "U2X0", "U2X1", "UBRR0H", "UBRR0L", "UBRR1H", "UBRR1L", "UCPOL0", "UCPOL1", "UCSR0A", "UCSR0B",
    "UCSR0C", "UCSR1A", "UCSR1B", "UCSR1C", "UCSZ00", "UCSZ01", "UCSZ02", "UCSZ10", "UCSZ11", "UCSZ12",
    "UCSZ2", "UDR0", "UDR00", "UDR01", "UDR02", "UDR03", "UDR04", "UDR05", "UDR06", "UDR07", "UDR1", "UDR10",
    "UDR11", "UDR12", "UDR13", "UDR14", "UDR15", "UDR16", "UDR17", "UDRE0", "UDRE0addr", "UDRE1", "UDRE1addr",
    "UDRIE0", "UDRIE1", "UMSEL0", "UMSEL1", "UPE0", "UPE1", "UPM00", "UPM01", "UPM10", "UPM11", "URXC0addr",
    "URXC1addr", "USBS0", "USBS1", "UTXC0addr", "UTXC1addr", "WCOL", "WDCE", "WDE", "WDP0", "WDP1", "WDP2",
    "WDRF", "WDTCR", "WDTCSR", "WDTOE", "WDTON", "WGM00", "WGM01", "WGM10", "WGM11", "WGM12", "WGM13",
    "WGM20", "WGM21", "WGM30", "WGM31", "WGM32", "WGM33", "XDIV", "XDIV0", "XDIV1", "XDIV2", "XDIV3", "XDIV4",
    "XDIV5", "XDIV6", "XDIVEN", "XH", "XL", "XMBK", "XMCRA", "XMCRB", "XMM0", "XMM1", "XMM2", "XRAMEND", "YH",
    "YL", "ZH", "ZL", "_M128DEF_INC_",
});

// Kept apart from the device names because a hit here is reported with a different Definer. This
// list is searched from front to back, so its order carries no meaning and a new name may go
// anywhere in it.
constexpr auto kAssemblerNames =
    std::to_array<std::string_view>({"PC", "__DEVICE__", "__EEPROM_SIZE__", "__FLASH_SIZE__", "__RAM_SIZE__"});

// The order by which the device table is sorted and searched. Where one name begins another, the
// shorter comes first: "ACI" before "ACIaddr". Folding goes to capitals, which decides two things
// a plain or a lower-case sort would do differently: "ACIaddr" stands before "ACIC", since its "a"
// counts as "A", and "OCR0UB" stands before "OCR0_0", since "_" (0x5F) follows "Z" (0x5A) but
// precedes "a" (0x61).
bool before_without_case(std::string_view a, std::string_view b)
{
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        // Compared as unsigned, so bytes from 0x80 sort after ASCII on every platform. With a
        // signed char they would be negative and sort before it, and the order would depend on the
        // compiler's choice.
        return static_cast<unsigned char>(fold_case(x)) < static_cast<unsigned char>(fold_case(y));
    });
}

}  // namespace

// The span refers to the table itself, not to a copy, so a caller may keep it and the views in it.
// Its order is the one reserved_name searches by.
std::span<const std::string_view> device_names()
{
    return kDeviceNames;
}

// Also a view of the constant table. These names are not part of device_names, so a caller that
// wants the full set of reserved names needs both spans.
std::span<const std::string_view> assembler_names()
{
    return kAssemblerNames;
}

// Only whole names count: "PORTA" is reserved, "PORTA_breite" is not, so a caller with several
// names to define has to ask for each of them. An empty name matches nothing and comes back as
// free.
std::optional<ReservedName> reserved_name(std::string_view name)
{
    // Finds the first entry that does not sort before the name, which is the match if there is one
    // and otherwise just the place where the name would stand. For "start" that is "SUT0", the
    // first entry after "START" in folded order.
    const auto device = std::lower_bound(kDeviceNames.begin(), kDeviceNames.end(), name, before_without_case);
    // The end must be ruled out before the entry is read: "__device__" sorts after the last entry,
    // "_M128DEF_INC_", because "_" follows "M". The comparison then tells a real match from a mere
    // neighbour, such as "SUT0" for "start".
    if (device != kDeviceNames.end() && same_without_case(*device, name)) {
        // The spelling comes from the table, not from the caller: "porta" yields "PORTA". It
        // therefore stays valid after the caller's string is gone.
        return ReservedName{*device, Definer::DeviceFile};
    }
    // Reached for names the device table lacks. "pc" is one: the search above stops at "PC0",
    // which is not equal, and this one finds "PC".
    const auto own = std::find_if(kAssemblerNames.begin(), kAssemblerNames.end(),
                                  [name](std::string_view each) { return same_without_case(each, name); });
    if (own != kAssemblerNames.end()) {
        return ReservedName{*own, Definer::Assembler};
    }
    // In neither table, so the name is free as far as reserved names go; whether another label
    // uses it is for the caller to find out.
    return std::nullopt;
}

}  // namespace bundle
