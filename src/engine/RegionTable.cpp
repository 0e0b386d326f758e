/*
 * Holds the fixed table of two-letter region codes and the Chinese names that profiles give them,
 * and answers lookups in either direction. The literal table becomes a QString list once, on the
 * first use of pairs(). map() builds one hash from that list, with each code as the key for its
 * name and each name as the key for its code. The directional lookups use isCode to refuse input
 * of the wrong shape, so codeForName never returns a name and nameForCode never returns a code.
 */
#include "engine/RegionTable.h"

namespace kivo {
namespace {
// Raw UTF-16 literals kept as pointers, so the table is a constexpr array that needs no
// construction at start-up.
struct Pair {
    const char16_t* code;
    const char16_t* name;
};

// Kept sorted by code, which is the order pairs() returns; an entry placed out of order changes
// that order.
constexpr Pair kPairs[] = {
    {u"AD", u"安道尔共和国"},
    {u"AE", u"阿拉伯联合酋长国"},
    {u"AF", u"阿富汗"},
    {u"AG", u"安提瓜和巴布达"},
    {u"AI", u"安圭拉岛"},
    {u"AL", u"阿尔巴尼亚"},
    {u"AM", u"亚美尼亚"},
    {u"AO", u"安哥拉"},
    {u"AR", u"阿根廷"},
    {u"AT", u"奥地利"},
    {u"AU", u"澳大利亚"},
    {u"AZ", u"阿塞拜疆"},
    {u"BB", u"巴巴多斯"},
    {u"BD", u"孟加拉国"},
    {u"BE", u"比利时"},
    {u"BF", u"布基纳法索"},
    {u"BG", u"保加利亚"},
    {u"BH", u"巴林"},
    {u"BI", u"布隆迪"},
    {u"BJ", u"贝宁"},
    {u"BL", u"巴勒斯坦"},
    {u"BM", u"百慕大群岛"},
    {u"BN", u"文莱"},
    {u"BO", u"玻利维亚"},
    {u"BR", u"巴西"},
    {u"BS", u"巴哈马"},
    {u"BW", u"博茨瓦纳"},
    {u"BY", u"白俄罗斯"},
    {u"BZ", u"伯利兹"},
    {u"CA", u"加拿大"},
    {u"CF", u"中非共和国"},
    {u"CG", u"刚果"},
    {u"CH", u"瑞士"},
    {u"CK", u"库克群岛"},
    {u"CL", u"智利"},
    {u"CM", u"喀麦隆"},
    {u"CN", u"中国"},
    {u"CO", u"哥伦比亚"},
    {u"CR", u"哥斯达黎加"},
    {u"CU", u"古巴"},
    {u"CY", u"塞浦路斯"},
    {u"CZ", u"捷克"},
    {u"DE", u"德国"},
    {u"DJ", u"吉布提"},
    {u"DK", u"丹麦"},
    {u"DO", u"多米尼加共和国"},
    {u"DZ", u"阿尔及利亚"},
    {u"EC", u"厄瓜多尔"},
    {u"EE", u"爱沙尼亚"},
    {u"EG", u"埃及"},
    {u"ES", u"西班牙"},
    {u"ET", u"埃塞俄比亚"},
    {u"FI", u"芬兰"},
    {u"FJ", u"斐济"},
    {u"FR", u"法国"},
    {u"GA", u"加蓬"},
    {u"GB", u"英国"},
    {u"GD", u"格林纳达"},
    {u"GE", u"格鲁吉亚"},
    {u"GF", u"法属圭亚那"},
    {u"GH", u"加纳"},
    {u"GI", u"直布罗陀"},
    {u"GM", u"冈比亚"},
    {u"GN", u"几内亚"},
    {u"GR", u"希腊"},
    {u"GT", u"危地马拉"},
    {u"GU", u"关岛"},
    {u"GY", u"圭亚那"},
    {u"HK", u"香港"},
    {u"HN", u"洪都拉斯"},
    {u"HT", u"海地"},
    {u"HU", u"匈牙利"},
    {u"ID", u"印度尼西亚"},
    {u"IE", u"爱尔兰"},
    {u"IL", u"以色列"},
    {u"IN", u"印度"},
    {u"IQ", u"伊拉克"},
    {u"IR", u"伊朗"},
    {u"IS", u"冰岛"},
    {u"IT", u"意大利"},
    {u"JM", u"牙买加"},
    {u"JO", u"约旦"},
    {u"JP", u"日本"},
    {u"KE", u"肯尼亚"},
    {u"KG", u"吉尔吉斯坦"},
    {u"KH", u"柬埔寨"},
    {u"KP", u"朝鲜"},
    {u"KR", u"韩国"},
    {u"KT", u"科特迪瓦共和国"},
    {u"KW", u"科威特"},
    {u"KZ", u"哈萨克斯坦"},
    {u"LA", u"老挝"},
    {u"LB", u"黎巴嫩"},
    {u"LC", u"圣卢西亚"},
    {u"LI", u"列支敦士登"},
    {u"LK", u"斯里兰卡"},
    {u"LR", u"利比里亚"},
    {u"LS", u"莱索托"},
    {u"LT", u"立陶宛"},
    {u"LU", u"卢森堡"},
    {u"LV", u"拉脱维亚"},
    {u"LY", u"利比亚"},
    {u"MA", u"摩洛哥"},
    {u"MC", u"摩纳哥"},
    {u"MD", u"摩尔多瓦"},
    {u"MG", u"马达加斯加"},
    {u"ML", u"马里"},
    {u"MM", u"缅甸"},
    {u"MN", u"蒙古"},
    {u"MO", u"澳门"},
    {u"MS", u"蒙特塞拉特岛"},
    {u"MT", u"马耳他"},
    {u"MU", u"毛里求斯"},
    {u"MV", u"马尔代夫"},
    {u"MW", u"马拉维"},
    {u"MX", u"墨西哥"},
    {u"MY", u"马来西亚"},
    {u"MZ", u"莫桑比克"},
    {u"NA", u"纳米比亚"},
    {u"NE", u"尼日尔"},
    {u"NG", u"尼日利亚"},
    {u"NI", u"尼加拉瓜"},
    {u"NL", u"荷兰"},
    {u"NO", u"挪威"},
    {u"NP", u"尼泊尔"},
    {u"NR", u"瑙鲁"},
    {u"NZ", u"新西兰"},
    {u"OM", u"阿曼"},
    {u"PA", u"巴拿马"},
    {u"PE", u"秘鲁"},
    {u"PF", u"法属玻利尼西亚"},
    {u"PG", u"巴布亚新几内亚"},
    {u"PH", u"菲律宾"},
    {u"PK", u"巴基斯坦"},
    {u"PL", u"波兰"},
    {u"PR", u"波多黎各"},
    {u"PT", u"葡萄牙"},
    {u"PY", u"巴拉圭"},
    {u"QA", u"卡塔尔"},
    {u"RO", u"罗马尼亚"},
    {u"RU", u"俄罗斯"},
    {u"SA", u"沙特阿拉伯"},
    {u"SB", u"所罗门群岛"},
    {u"SC", u"塞舌尔"},
    {u"SD", u"苏丹"},
    {u"SE", u"瑞典"},
    {u"SG", u"新加坡"},
    {u"SI", u"斯洛文尼亚"},
    {u"SK", u"斯洛伐克"},
    {u"SL", u"塞拉利昂"},
    {u"SM", u"圣马力诺"},
    {u"SN", u"塞内加尔"},
    {u"SO", u"索马里"},
    {u"SR", u"苏里南"},
    {u"ST", u"圣多美和普林西比"},
    {u"SV", u"萨尔瓦多"},
    {u"SY", u"叙利亚"},
    {u"SZ", u"斯威士兰"},
    {u"TD", u"乍得"},
    {u"TG", u"多哥"},
    {u"TH", u"泰国"},
    {u"TJ", u"塔吉克斯坦"},
    {u"TM", u"土库曼斯坦"},
    {u"TN", u"突尼斯"},
    {u"TO", u"汤加"},
    {u"TR", u"土耳其"},
    {u"TT", u"特立尼达和多巴哥"},
    {u"TW", u"台湾"},
    {u"TZ", u"坦桑尼亚"},
    {u"UA", u"乌克兰"},
    {u"UG", u"乌干达"},
    {u"US", u"美国"},
    {u"UY", u"乌拉圭"},
    {u"UZ", u"乌兹别克斯坦"},
    {u"VC", u"圣文森特岛"},
    {u"VE", u"委内瑞拉"},
    {u"VN", u"越南"},
    {u"YE", u"也门"},
    {u"YU", u"南斯拉夫"},
    {u"ZA", u"南非"},
    {u"ZM", u"赞比亚"},
    {u"ZR", u"扎伊尔"},
    {u"ZW", u"津巴布韦"},
};

QString fromLiteral(const char16_t* s) {
    // The char16_t overload reads up to the literal's terminating null.
    return QString::fromUtf16(s);
}
} // namespace

const QList<QPair<QString, QString>>& RegionTable::pairs() {
    // A function-local static: built once on the first call, and every later call returns the same
    // list.
    static const QList<QPair<QString, QString>> list = [] {
        QList<QPair<QString, QString>> out;
        out.reserve(std::size(kPairs));
        for (const auto& p : kPairs)
            out.append({fromLiteral(p.code), fromLiteral(p.name)});
        return out;
    }();
    return list;
}

const QHash<QString, QString>& RegionTable::map() {
    static const QHash<QString, QString> both = [] {
        QHash<QString, QString> out;
        // Codes are two ASCII letters and the names are not, so the two directions never overwrite
        // each other in the one hash. A name listed under two codes would keep only the later
        // code.
        for (const auto& [code, name] : pairs()) {
            out.insert(code, name);
            out.insert(name, code);
        }
        return out;
    }();
    return both;
}

QString RegionTable::lookup(const QString& codeOrName) {
    return map().value(codeOrName);
}

QString RegionTable::nameForCode(const QString& code) {
    // Without the isCode check, a Chinese name passed here would return its code.
    return isCode(code) ? map().value(code) : QString();
}

QString RegionTable::codeForName(const QString& name) {
    // A code-shaped input is refused before the hash lookup, which would otherwise give back that
    // code's name.
    return isCode(name) ? QString() : map().value(name);
}

bool RegionTable::isCode(const QString& text) {
    // Two characters, both uppercase and below 128. For example, "US" passes, while "us", "USA"
    // and a two-letter non-ASCII uppercase string fail.
    return text.size() == 2 && text.at(0).isUpper() && text.at(1).isUpper() && text.at(0).unicode() < 128 &&
           text.at(1).unicode() < 128;
}

} // namespace kivo
