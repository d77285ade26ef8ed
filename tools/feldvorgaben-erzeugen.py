#!/usr/bin/env python3
"""Writes data/feldvorgaben.json, the number presets the stand-in server gives every new tenant
for the built-in modules' columns, from the column keys of data/modules.json.

The catalogue's columns carry no types, so the presets follow the keys' names. Only columns whose
name leaves no doubt get a number preset: a number preset on a column that holds text would make
the client rewrite what users type there, while a number column left as text only shows the
stored form. Codes, numbers of records, references, phone numbers and postcodes stay text, and so
do conversion factors and exchange rates: their useful decimals vary, and a preset would round
what the user types.

Run once after the catalogue changes; the result is committed and reviewed like code.
"""
import json
import re
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent

# Money: two decimals, grouped thousands.
GELD_EXAKT = {
    'price', 'net', 'tax', 'gross', 'amount', 'revenue', 'cost', 'fee', 'interest',
    'credit_limit', 'min_revenue', 'min_order_value', 'hourly_rate', 'overage_rate', 'free_from',
    'expected_revenue', 'op_amount', 'open_amount', 'zu_zahlen', 'op_discount', 'bmg',
    'eu_amount', 'local_currency_amount', 'cash_discount_amount', 'dunning_limit',
    'production_costs', 'fremdfertigung_costs', 'list_price_summe', 'last_es', 'groesster_ek',
    'kleinster_ek', 'kalkulationspreis', 'promo_price', 'sales_revenue_eur',
    'purchase_revenue_eur', 'e_revenue', 'a_revenue', 'calc_price', 'calc_price_eur',
    'calc_price_alt', 'calc_price_eur', 'commission_bmg',
}
GELD_MUSTER = [
    r'.+_price', r'.+_price_eur', r'.+_price_original', r'price_(external|internal)',
    r'(eur|r)_(net|tax|gross)', r'(net|r_net)_eur', r'foreign_currency_(net|tax|gross)',
    r'(net|tax|gross|revenue|amount)_alt', r'(net|gross)_total', r'total_(net|price)',
    r'revenue(_min|_max)?(_eur)?', r'revenue_max_eur', r'.+_amount', r'fee_level\d',
    r'commission_revenue\d', r'revenue\d', r'commission\d', r'.*_hourly_rate',
]
# Not money though the name looks like it.
GELD_NICHT = {
    'price_unit', 'price_group', 'price_type', 'price_unit_code', 'price_ref_article_no',
    'price_per_qty', 'price_kz', 'price_options', 'price_formula', 'price_qty',
    'promo_price_by', 'promo_price_to', 'promo_price_price_unit', 'promo_price_unit',
    'promo_price_currency', 'a_price_qty', 'e_price_qty', 'revenue_account',
    'revenue_account_group', 'revenue_sign', 'cost_center', 'cost_unit', 'cost_object',
    'cost_type', 'cost_split_ref', 'cost_center_type', 'fee_rate', 'fee_account',
}
# Module-specific meanings of a generic name.
NUR_IN = {
    # stock value in money; elsewhere "value" is an attribute's text
    'value': {'lagerbestand', 'lagerpositionen', 'lagerbewegungen', 'inventur', 'inventur_bestand',
              'lager_positionen_detail', 'lagerbestand_pack', 'artikel_intrastat_pos'},
    # "rate" is a tax rate there, an exchange rate in the currency tables
    'rate': {'steuerschluessel'},
}

# Percentages: two decimals.
PROZENT_EXAKT = {
    'percent', 'discount', 'discount2', 'special_discount', 'document_discount', 'tax_percent',
    'tax_rate', 'wir_percent', 'probability', 'interest_rate', 'del_credere_percent', 'rate',
}
PROZENT_MUSTER = [r'.+_percent\d?', r'.+_percent_(re|gu)', r'cash_discount\d_percent',
                  r'commission_percent\d']

# Quantities: three decimals (weights in kg, lengths in m).
MENGE_EXAKT = {
    'quantity', 'stock', 'weight', 'qty', 'min_stock', 'target_stock', 'max_quantity',
    'input_qty', 'edit_quantity', 'actual_quantity', 'target_qty', 'actual_qty', 'open_qty',
    'transfer_open_qty', 'min_order_qty', 'stock_qty', 'from_qty', 'price_qty', 'a_price_qty',
    'e_price_qty', 'purchase_qty', 'sales_qty', 'quantity_for_ek', 'quantity_external',
    'quantity_internal', 'lot_size', 'sales_lot_size',
}
# Hours: two decimals.
STUNDEN = {'hours', 'hours_used', 'billable_hours', 'included_hours', 'remaining_hours',
           'overage_hours', 'effort_hours', 'response_time_hours', 'resolution_time_hours'}
# Counts, days and months: whole numbers.
GANZ_EXAKT = {
    'minutes', 'billable_minutes', 'duration_min', 'time_minutes', 'poll_minutes', 'tickets',
    'days_before', 'hours_before', 'minutes_before', 'decimal_places', 'content_size',
    'sent_count', 'run_count', 'error_count', 'attachment_count', 'cycle_count',
    'zusammenfassungs_count', 'due_days', 'min_term_months', 'notice_months', 'renew_months',
    'warranty_months',
}
GANZ_MUSTER = [r'.+_days', r'cash_discount_days\d', r'cash_discount\d_days']


def passt(key, exakt, muster):
    return key in exakt or any(re.fullmatch(m, key) for m in muster)


def vorgabe(modul, key):
    # "auto_..." columns are switches ("Listenpreis automatisch"); a contract's bare "total"
    # counts its billing cycles beside "cycle_count" and "done".
    if key.startswith('auto_') or key == 'total':
        return None
    if key in NUR_IN and modul not in NUR_IN[key]:
        return None
    if key in NUR_IN and key == 'value':
        return ('currency', 2)
    if passt(key, PROZENT_EXAKT, PROZENT_MUSTER):
        return ('percent', 2)
    if key in MENGE_EXAKT:
        return ('float', 3)
    if key in STUNDEN:
        return ('float', 2)
    if passt(key, GANZ_EXAKT, GANZ_MUSTER):
        return ('integer', 0)
    if key not in GELD_NICHT and passt(key, GELD_EXAKT, GELD_MUSTER):
        return ('currency', 2)
    return None


def main():
    katalog = json.loads((ROOT / 'data' / 'modules.json').read_text(encoding='utf-8'))['modules']
    aus = {}
    for m in katalog:
        liste = []
        for c in m['columns']:
            v = vorgabe(m['id'], c['key'])
            if v:
                liste.append({'key': c['key'], 'fmt': v[0], 'dec': v[1], 'align': 'right'})
        if liste:
            aus[m['id']] = liste
    ziel = ROOT / 'data' / 'feldvorgaben.json'
    with ziel.open('w', encoding='utf-8') as f:
        f.write('{\n')
        module = list(aus.items())
        for i, (modul, liste) in enumerate(module):
            f.write(' %s: [\n' % json.dumps(modul))
            for j, e in enumerate(liste):
                f.write('  %s%s\n' % (json.dumps(e, ensure_ascii=False), ',' if j + 1 < len(liste) else ''))
            f.write(' ]%s\n' % (',' if i + 1 < len(module) else ''))
        f.write('}\n')
    print('%d modules, %d columns' % (len(aus), sum(len(l) for l in aus.values())), file=sys.stderr)


if __name__ == '__main__':
    main()
