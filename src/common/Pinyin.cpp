#include "common/Pinyin.h"

#include "common/AnsiCodePage.h"

#include <array>
#include <string>

namespace
{

// Level-1 characters (B0A1 to D7F9) are ordered by pinyin: the first code of each initial.
struct LetterStart {
    char letter;
    int code;
};
constexpr std::array<LetterStart, 23> Level1Starts = {{
    {'A', 0xB0A1}, {'B', 0xB0C5}, {'C', 0xB2C1}, {'D', 0xB4EE}, {'E', 0xB6EA}, {'F', 0xB7A2},
    {'G', 0xB8C1}, {'H', 0xB9FE}, {'J', 0xBBF7}, {'K', 0xBFA6}, {'L', 0xC0AC}, {'M', 0xC2E8},
    {'N', 0xC4C3}, {'O', 0xC5B6}, {'P', 0xC5BE}, {'Q', 0xC6DA}, {'R', 0xC8BB}, {'S', 0xC8F6},
    {'T', 0xCBFA}, {'W', 0xCDDA}, {'X', 0xCEF4}, {'Y', 0xD1B9}, {'Z', 0xD4D1},
}};
constexpr int Level1First = 0xB0A1;
constexpr int Level1Last = 0xD7F9;

// Level-2 characters (lead bytes D8 to F7, trail bytes A1 to FE): the initial of each cell,
// one row of 94 per lead byte; "[" where the initial is not a plain letter.
constexpr int Level2FirstLead = 0xD8;
constexpr int Level2Rows = 32;
constexpr int CellsPerRow = 94;
constexpr const char *Level2Letters[Level2Rows] = {
    "CJWGNSPGCGNE[Y[BTYYZDXYKYGT[JNNJQMBSGZSCYJSYY[P" // D8
    "GKBZGY[YWJKGKLJYWKPJQHY[W[DZLSGMRYPYWWCCKZNKYYG",
    "TTNJJNYKKZYTCJNMCYLQLYPYQFQRPZSLWBTGKJFYXJWZLTB" // D9
    "NCXJJJJTXDTTSQZYCDXXHGCK[PHFFSS[YBGXLPPBYLL[HLX",
    "S[ZM[JHSOJNGHDZQYKLGJHSGQZHXQGKEZZWYSCSCJXYEYXA" // DA
    "DZPMDSSMZJZQJYZC[J[WQJBYZPXGZNZCPWHKXHQKMWFBPBY",
    "DTJZZKQHYLYGXFPTYJYYZPSZLFCHMQSHGMXXSXJ[[DCSBBQ" // DB
    "BEFSJYHXWGZKPYLQBGLDLCCTNMAYDDKSSNGYCSGXLYZAYBN",
    "PTSDKDYLHGYMYLCXPY[JNDQJWXQXFYYFJLEJPZRXCCQWQQS" // DC
    "BNKYMGPLBMJRQCFLNYMYQMSQYRBCJTHZTQFRXQHXMJJCJLX",
    "QGJMSHZKBSWYEMYLTXFSYDSWLYCJQXSJNQBSCTYHBFTDCYZ" // DD
    "DJWYGHQFRXWCKQKXEBPTLPXJZSRMEBWHJLBJSLYYSMDXLCL",
    "QKXLHXJRZJMFQHXHWYWSBHTRXXGLHQHFNM[YKLDYXZPYLGG" // DE
    "[MTCFPAJJZYLJTYANJGBJPLQGDZYQYAXBKYSECJSZNSLYZH",
    "SXLZCGHPXZHZNYTDSBCJKDLZAYFMYDLEBBGQYZKXGLDNDNY" // DF
    "SKJSHDLYXBCGHXYPKDJMMZNGMMCLGWZSZXZJFZNMLZZTHCS",
    "YDBDLLSCDDNLKJYKJSYCJLKWHQASDKNHCSGANHDAASHTCPL" // E0
    "CPQYBSDMPJLPZJOQLCDHJJYSPRCHN[NNLHLYYQYHWZPTCZG",
    "WWMZFFJQQQQYXACLBHKDJXDGMMYDJXZLLSYGXGKJRYWZWYC" // E1
    "LZMSSJZLDBYD[FCXYHLXCHYZJQ[[QAGMNYXPFRKSSBJLYXY",
    "SYGLNSCMHZWWMNZJJLXXHCHSY[[TTXRYCYXBYHCSMXJSZNP" // E2
    "WGPXXTAYBGAJCXLY[DCCWZOCWKCCSBNHCPDYZNFCYYTYCKX",
    "KYBSQKKYTQQXFCWCHCYKELZQBSQYJQCCLMTHSYWHMKTLKJL" // E3
    "YCXWHEQQHTQH[PQ[QSCFYMNDMGBWHWLGSLLYSDLMLXPTHMJ",
    "HWLJZYHZJXHTXJLHXRSWLWZJCBXMHZQXSDZPMGFCSGLSXYM" // E4
    "JSHXPJXWMYQKSMYPLRTHBXFTPMHYXLCHLHLZYLXGSSSSTCL",
    "SLDCLRPBHZHXYYFHB[GDMYCNQQWLQHJJ[YWJZYEJJDHPBLQ" // E5
    "XTQKWHLCHQXAGTLXLJXMSL[HTZKZJECXJCJNMFBY[SFYWYB",
    "JZGNYSDZSQYRSLJPCLPWXSDWEJBJCBCNAYTWGMPAPCLYQPC" // E6
    "LZXSBNMSGGFNZJJBZSFZYNDXHPLQKZCZWALSBCCJX[YZGWK",
    "YPSGXFZFCDKHJGXDLQFSGDSLQWZKXTMHSBGZMJZRGLYJBPM" // E7
    "LMSXLZJQQHZYJCZYDJWBMYKLDDPMJEGXYHYLXHLQYQHKYCW",
    "CJMYYXNATJHYCCXZPCQLBZWWYTWBQCMLPMYRJCCCXFPZNZZ" // E8
    "LJPLXXYZTZLGDLDCKLYRZZGQTGJHHGJLJAXFGFJZSLCFDQZ",
    "LCLGJDJCSNZLLJPJQDCCLCJXMYZFTSXGCGSBRZXJQQCTZHG" // E9
    "YQTJQQLZXJYLYLBCYAMCSTYLPDJBYREGKLZYZHLYSZQLZNW",
    "CZCLLWJQJJJKDGJZOLBBZPPGLGHTGZXYGHZMYCNQSYCYHBH" // EA
    "GXKAMTXYXNBSKYZZGJZLQJDFCJXDYGJQJJPMGWGJJJPKQSB",
    "GBMMCJSSCLPQPDXCDYYKY[CJDDYYGYWRHJRTGZNYQLDKLJS" // EB
    "ZZGZQZJGDYKSHPZMTLCPWNJAFYZDJCNMWESCYGLBTZCGMSS",
    "LLYXQSXSBSJSBBSGGHFJLYPMZJNLYYWDQSHZXTYYWHMZYHY" // EC
    "WDBXBTLMSYYYFSXJC[DXXLHJHF[SXZQHFZMZCZTQCXZXRTT",
    "DJHNNYZQQMNQDMMG[YDXMJGDHCDYZBFFALLZTDLTFXMXQZD" // ED
    "NGWQDBDCZJDXBZGSQQDDJCMBKZFFXMKDMDSYYSZCMLJDSYN",
    "SBRSKMKMPCKLGDBQTFZSWTFGGLYPLLJZHGJ[GYPZLTCSMCN" // EE
    "BTJBQFKTHBYZGKPBBYMTDSSXTBNPDKLEYCJNYDDYKZDDHQH",
    "SDZSCTARLLTKZLGECLLKJLQJAQNBDKKGHPJTZQKSECSHALQ" // EF
    "FMMGJNLYJBBTMLYZXDCJPLDLPCQDHZYCBZSCZBZMSLJFLKR",
    "ZJSNFRGJHXPDHYJYBZGDLQCSEZGXLBLGYXTWMABCHECMWYJ" // F0
    "YZLLJJYHLG[DJLSLYGKDZPZXJYYZLWCXSZFGWYYDLYHCLJS",
    "CMBJHBLYZLYCBLYDPDQYSXQZBYTDKYXJY[CNRJMPDJGKLCL" // F1
    "JBCTBJDDBBLBLCZQRPPXJCJLZCSHLTOLJNMDDDLNGKAQHQH",
    "JGYKHEZNMSHRP[QQJCHGMFPRXHJGDYCHGHLYRZQLCYQJNZS" // F2
    "QTKQJYMSZSWLCFQQQXYFGGYPTQWLMCRNFKKFSYYLQBMQAMM",
    "MYXCTPSHCPTXXZZSMPHPSHMCLMLDQFYQXSZYYDYJZZHQPDS" // F3
    "ZGLSTJBCKBXYQZJSGPSXQZQZRQTBDKYXZKHHGFLBCSMDLDG",
    "DZDBLZYYCXNNCSYBZBFGLZZXSWMSCCMQNJQSBDQSJTXXMBL" // F4
    "TXZCLZSHZCXRQJGJYLXZFJPHYMZQQYDFQJJLZZNZJCDGZYG",
    "CTXMZYSCTLKPHTXHTLBJXJLXSCDQXCBBTJFQZFSLTJBTKQB" // F5
    "XXJJLJCHCZDBZJDCZJDCPRNPQCJPFCZLCLZXZDMXMPHJSGZ",
    "GSZZQLYLWTJPFSYASMCJBTZKYCWMYTCSJJLJCQLWZMALBXY" // F6
    "FBPNLSFHTGJWEJJXXGLLJSTGSHJQLZFKCGNNNSZFDEQFHBS",
    "AQTGYLBXMMYGSZLDYDQMJJRGBJTKGDHGKBLQKBDMBYLXWCX" // F7
    "YTTYBKMRTJZXQJBHLMHMJJZMQASLDCYXYQDLQCAFYWYXQHZ",
};

constexpr bool EveryRowHasAllCells()
{
    for (const char *row : Level2Letters)
        if (std::char_traits<char>::length(row) != CellsPerRow)
            return false;
    return true;
}
static_assert(EveryRowHasAllCells());

constexpr unsigned char FirstCellByte = 0xA1;

// The initial of a double-byte GB2312 character, or 0 when the pair is none.
char InitialOfPair(unsigned char lead, unsigned char trail)
{
    const int code = lead * 256 + trail;
    if (code >= Level1First && code <= Level1Last) {
        char letter = Level1Starts[0].letter;
        for (const auto &start : Level1Starts)
            if (start.code <= code)
                letter = start.letter;
        return letter;
    }
    const int row = lead - Level2FirstLead;
    const int cell = trail - FirstCellByte;
    if (row >= 0 && row < Level2Rows && cell >= 0 && cell < CellsPerRow)
        return Level2Letters[row][cell];
    return 0;
}

bool IsGbkTrailByte(unsigned char b)
{
    return b >= 0x40 && b <= 0xFE && b != 0x7F;
}

} // namespace

QString PinyinInitials(const QString &text)
{
    if (text.isEmpty())
        return {};
    const QByteArray bytes = TextToAnsi(text);
    QByteArray result;
    result.reserve(bytes.size());
    for (int i = 0; i < bytes.size();) {
        const auto lead = static_cast<unsigned char>(bytes[i]);
        const bool hasNext = i + 1 < bytes.size();
        const auto trail = hasNext ? static_cast<unsigned char>(bytes[i + 1]) : 0;
        if (lead <= 0x80 || !hasNext || !IsGbkTrailByte(trail)) {
            result += char(lead);
            ++i;
            continue;
        }
        // A double-byte character: only GB2312 characters (both bytes above A0) have an initial;
        // every other one is kept whole, so its trail byte never pairs with the next character.
        const char initial = lead > 0xA0 && trail > 0xA0 ? InitialOfPair(lead, trail) : 0;
        if (initial)
            result += initial;
        else
            result.append(bytes.constData() + i, 2);
        i += 2;
    }
    return AnsiToText(result);
}
