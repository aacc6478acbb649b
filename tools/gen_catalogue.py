#!/usr/bin/env python3
"""Writes a seeded catalogue of homes and activities for the benchmarker and the reference target.

Files: home1.csv (the initial homes), home2.csv..home4.csv (homes added during a run), activity1.csv.
Each row has 17 columns: id, name, address, location, max_people_num, description, catch_phrase,
attribute, style (category for activities), price, photo_1..photo_5, rate, owner_id. No header row.
The same seed always gives the same bytes.
"""

import argparse
import csv
import itertools
import os
import random
import sys

# Prefecture → places in it. The two first ones are the bots' favourite searches, so they get more rows.
PREFECTURES = {
    "東京都": ["渋谷区神南", "新宿区西新宿", "台東区浅草", "世田谷区三軒茶屋", "港区麻布十番", "武蔵野市吉祥寺"],
    "神奈川県": ["横浜市中区山下町", "鎌倉市雪ノ下", "足柄下郡箱根町強羅", "川崎市中原区", "藤沢市江の島"],
    "京都府": ["京都市東山区祇園町", "京都市左京区鞍馬", "宮津市字文珠"],
    "大阪府": ["大阪市中央区難波", "大阪市北区梅田", "堺市堺区"],
    "北海道": ["札幌市中央区", "函館市元町", "虻田郡ニセコ町"],
    "沖縄県": ["那覇市牧志", "石垣市美崎町", "国頭郡恩納村"],
    "長野県": ["北佐久郡軽井沢町", "松本市中央", "北安曇郡白馬村"],
    "静岡県": ["熱海市銀座町", "伊東市湯川", "賀茂郡東伊豆町"],
}
PREFECTURE_WEIGHTS = [5, 4, 2, 2, 1, 1, 1, 1]

HOME_STYLES = ["和風", "洋風", "モダン", "古民家", "ログハウス"]
ACTIVITY_CATEGORIES = ["アウトドア", "文化体験", "料理教室", "ウォータースポーツ", "ものづくり"]

# Names are made from three parts; their product is far larger than the number of rows needed.
NAME_HEADS = ["静かな", "眺めの良い", "海辺の", "森の", "古都の", "星空の", "湖畔の", "山あいの", "花咲く",
              "懐かしい", "朝日の", "夕凪の", "風薫る", "雪見の", "月影の", "木漏れ日の"]
NAME_MIDS = ["小径", "丘", "入江", "里", "杜", "渓谷", "港", "高原", "庭", "坂道", "川辺", "岬"]
HOME_TAILS = ["の宿", "の庵", "の邸", "荘", "ハウス", "ヴィラ", "の離れ", "ロッジ", "コテージ", "の民家"]
ACTIVITY_TAILS = ["散策ツアー", "体験教室", "カヤック体験", "陶芸体験", "星空観察会", "サイクリング",
                  "そば打ち体験", "茶道体験", "釣り体験", "乗馬体験"]

ATTRIBUTES = ["Wi-Fi完備", "駐車場あり", "ペット可", "温泉付き", "朝食付き", "禁煙", "キッチン付き"]
CATCH_PHRASES = ["心ほどける週末を。", "ここでしか見られない景色があります。", "家族みんなで、ゆったりと。",
                 "まるで暮らすように旅をする。", "季節ごとに違う表情を楽しめます。"]
DESCRIPTIONS = ["駅から徒歩10分の便利な立地です。", "大きな窓から四季の移ろいを眺められます。",
                "地元の食材を使った料理が自慢です。", "チェックインは15時から、チェックアウトは11時までです。",
                "初めての方にもスタッフが丁寧にご案内します。"]
# Texts that make the CSV reader work: a comma, doubled quotes and a line break inside a field.
TRICKY_DESCRIPTIONS = ["広いリビング、和室、テラスがあります。", '館内では"スリッパ"をご利用ください。',
                       "1階は共用スペースです。\n2階が客室になっています。",
                       '「静けさ」が自慢、"夜は星が, とてもきれい"です。\n予約はお早めに。']


def unique_names(rng, tails, count, taken):
    """Draws `count` names not in `taken` (and adds them to it)."""
    pool = [h + m + t for h, m, t in itertools.product(NAME_HEADS, NAME_MIDS, tails)]
    rng.shuffle(pool)
    names = [n for n in pool if n not in taken][:count]
    if len(names) < count:
        raise ValueError(f"only {len(names)} distinct names left, {count} needed")
    taken.update(names)
    return names


def make_row(rng, kind, row_id, name, kinds_list, owner_count):
    prefecture = rng.choices(list(PREFECTURES), weights=PREFECTURE_WEIGHTS)[0]
    place = rng.choice(PREFECTURES[prefecture])
    address = f"{prefecture}{place}{rng.randint(1, 5)}-{rng.randint(1, 30)}-{rng.randint(1, 20)}"
    description = rng.choice(TRICKY_DESCRIPTIONS if rng.random() < 0.2 else DESCRIPTIONS)
    attribute = "、".join(rng.sample(ATTRIBUTES, rng.randint(1, 3)))
    if rng.random() < 0.1:
        attribute = attribute.replace("、", ", ")
    photos = [f"/api/v1/{kind}/{row_id}/image/{n}" for n in range(1, 6)]
    rate = rng.randint(30, 50) / 10
    return [str(row_id), name, address, prefecture, str(rng.randint(1, 10)), description,
            rng.choice(CATCH_PHRASES), attribute, rng.choice(kinds_list), str(rng.randint(30, 400) * 100),
            *photos, f"{rate:.1f}", str(rng.randint(1, owner_count))]


def write_csv(path, rows):
    with open(path, "w", encoding="utf-8", newline="") as out:
        writer = csv.writer(out, lineterminator="\n", quoting=csv.QUOTE_MINIMAL)
        writer.writerows(rows)


def generate(seed, out_dir, homes, extra_homes, activities):
    rng = random.Random(seed)
    taken = set()
    os.makedirs(out_dir, exist_ok=True)
    next_id = 1
    # Home ids run on across the four files so that an added home never takes an existing id.
    for index, count in enumerate([homes, extra_homes, extra_homes, extra_homes], start=1):
        names = unique_names(rng, HOME_TAILS, count, taken)
        rows = [make_row(rng, "home", next_id + i, name, HOME_STYLES, 40) for i, name in enumerate(names)]
        next_id += count
        write_csv(os.path.join(out_dir, f"home{index}.csv"), rows)
    names = unique_names(rng, ACTIVITY_TAILS, activities, taken)
    rows = [make_row(rng, "activity", i + 1, name, ACTIVITY_CATEGORIES, 40) for i, name in enumerate(names)]
    write_csv(os.path.join(out_dir, "activity1.csv"), rows)


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--seed", type=int, required=True)
    parser.add_argument("--out", required=True, help="directory to write the CSV files into")
    parser.add_argument("--homes", type=int, default=200, help="homes in home1.csv")
    parser.add_argument("--extra-homes", type=int, default=50, help="homes in each of home2..home4.csv")
    parser.add_argument("--activities", type=int, default=100)
    args = parser.parse_args(argv)
    try:
        generate(args.seed, args.out, args.homes, args.extra_homes, args.activities)
    except (OSError, ValueError) as err:
        print(f"gen_catalogue: {err}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
