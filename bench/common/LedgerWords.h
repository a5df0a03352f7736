#pragma once

#include <cstddef>
#include <random>

// Values the benches fill their ledgers with: lengths and characters of a
// real register. Each bench keeps its own found-place list, whose marks test
// the quoting of the format it writes.
namespace bench {

inline const char *const kKinds[] = {"財布", "傘", "携帯電話", "鍵", "眼鏡", "手袋", "帽子", "定期券", "腕時計", "カバン"};
inline const char *const kStates[] = {"保管中", "返却済", "警察へ引渡し済", "廃棄予定"};
inline const char *const kColours[] = {"黒色", "茶色", "赤色", "紺色", "白色", "緑色、一部に金色の装飾"};
inline const char *const kMarks[] = {"ブランドロゴ入り", "無地", "花柄模様", "名前の記載あり（ローマ字）", "キーホルダー2個付き"};
inline const char *const kPlaces[] = {"本館1階 総合案内所", "本館2階 事務室 保管庫A", "別館 地下1階 遺失物倉庫"};
inline const char *const kStaff[] = {"山田 太郎", "佐藤 花子", "鈴木 一郎", "高橋 美咲"};

template <size_t N>
const char *pickWord(const char *const (&list)[N], std::mt19937 &rng)
{
    return list[rng() % N];
}

} // namespace bench
