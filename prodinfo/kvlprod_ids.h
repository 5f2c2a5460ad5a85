/* Resource numbers of the product information dialog (in libkvlprod's own
 * resource script kvlprod.vrc). */
#ifndef KVLPROD_IDS_H
#define KVLPROD_IDS_H

#define IDD_PRODUCT_INFO 100   /* dialog template */
#define IDB_PRODUCT_LOGO 200   /* logo bitmap, 299 x 227, 16 colours */

#define IDC_CONTINUE 1         /* "~Continue", the default button */
#define IDC_CANCEL 2           /* Esc and the close box */
#define IDC_LOGO_AREA 101      /* white rectangle the logo is drawn into */
#define IDC_CONTACT_4 102
#define IDC_NOTICE 103         /* rights notice */
#define IDC_CONTACT_1 105
#define IDC_CONTACT_2 106
#define IDC_CONTACT_3 107

#define KVLPROD_LOGO_WIDTH 299
#define KVLPROD_LOGO_HEIGHT 227

#endif /* KVLPROD_IDS_H */
