/* Operand ids (the ZEMA_OPR_ names) and the values that some operands carry. The adapter writes them
 * from the parser's keys (Java applications may also set them directly); the framework, the providers,
 * the lookup sources and the hash library read them. This is the one home of every id. Valid C and C++. */
#ifndef ZEMA_OPERANDS_H
#define ZEMA_OPERANDS_H

/* ---- Written by the parameter adapter. ---- */

/* Framework and generic operands. */
#define ZEMA_OPR_SRC_COLNAME 4097         /* the service's source column by name */
#define ZEMA_OPR_SRC_COLINDEX 4101        /* the service's source column by 0-based index */
#define ZEMA_OPR_FLAGS 4106               /* bits */
#define ZEMA_OPR_METHOD 4107              /* ZEMA_METHOD_MASK or ZEMA_METHOD_RANDOM */
#define ZEMA_OPR_ERROR_LIMIT 4115
#define ZEMA_OPR_COLLIST 4117
#define ZEMA_OPR_SRC_FORMAT 4119
#define ZEMA_OPR_DST_FORMAT 4120
#define ZEMA_OPR_DST_DATATYPE 4121        /* set by callers directly; 0: the source column's type */
#define ZEMA_OPR_ALGO 4128                /* ZEMA_ALGO_ values */
#define ZEMA_OPR_SEED_HMAC 4129

/* National identifiers. */
#define ZEMA_OPR_NID_PARTS_FR 6145
#define ZEMA_OPR_NID_PARTS_IT 6147
#define ZEMA_OPR_NID_PARTS_UK 6148
#define ZEMA_OPR_NID_PARTS_CA 6150
#define ZEMA_OPR_NID_SEP_FR 6151
#define ZEMA_OPR_NID_SEP_ES 6152
#define ZEMA_OPR_NID_SEP_IT 6153
#define ZEMA_OPR_NID_SEP_UK 6154
#define ZEMA_OPR_NID_SEP_US 6155
#define ZEMA_OPR_NID_SEP_CA 6156
#define ZEMA_OPR_NID_FLAGS_UK 6157        /* bits */
#define ZEMA_OPR_NID_FLAGS_US 6158        /* bits */

/* E-mail addresses. */
#define ZEMA_OPR_EML_FLAGS 6534           /* ZEMA_EML_FLAG_ bits */
#define ZEMA_OPR_EML_DOMAIN 6535
#define ZEMA_OPR_EML_NAME1COL_INDEX 6536  /* 0-based */
#define ZEMA_OPR_EML_NAME2COL_INDEX 6537
#define ZEMA_OPR_EML_USERPRFX 6538
#define ZEMA_OPR_EML_SEPARATOR 6539       /* ZEMA_SEP_DOT or ZEMA_SEP_UNDERSCORE */
#define ZEMA_OPR_EML_HASHSEED 6540        /* a secret */
#define ZEMA_OPR_EML_HASHDOMAIN 6541      /* ZEMA_HASHDOMAIN_ values */
#define ZEMA_OPR_EML_NAME1COL_NAME 6542
#define ZEMA_OPR_EML_NAME2COL_NAME 6543

/* Column provider. */
#define ZEMA_OPR_COL_METHOD 6630
#define ZEMA_OPR_COL_MODIFIER 6637
#define ZEMA_OPR_COL_ALGO 6639

/* Lookup sources. */
#define ZEMA_OPR_LDS_CONJUNCTION 6672     /* integer: a ZEMA_LDS_CONJ_ value */
#define ZEMA_OPR_LDS_TABLE 6673
#define ZEMA_OPR_LDS_TYPE 6674            /* a ZEMA_LDS_TYPE_ kind, or the keyword's own text */
#define ZEMA_OPR_LKP_FLAGS 6679           /* bits */
#define ZEMA_OPR_LDS_USER 6685
#define ZEMA_OPR_LDS_PASSWORD 6686        /* a secret */
#define ZEMA_OPR_LDS_CONNSTR 6687         /* a secret: Oracle connect string, or SQL Server data source name */
#define ZEMA_OPR_LDS_SCHEMA 6688          /* the table qualifier; none: the table is named alone */

/* Hashing. */
#define ZEMA_OPR_HASH_FLAGS 6724          /* bits */
#define ZEMA_OPR_HASHLIB_SEED 6873        /* the seed operand that the hash-library client hands on */

/* Date aging. */
#define ZEMA_OPR_AGE_YEARS 6756
#define ZEMA_OPR_AGE_MONTHS 6757
#define ZEMA_OPR_AGE_WEEKS 6758
#define ZEMA_OPR_AGE_DAYS 6759
#define ZEMA_OPR_AGE_YEAR 6760
#define ZEMA_OPR_AGE_PIVOT 6761
#define ZEMA_OPR_AGE_NOPIVOTCHECK 6762

/* Values. */
#define ZEMA_EML_FLAG_NAME1_INITIAL 1
#define ZEMA_EML_FLAG_LOWER 2
#define ZEMA_EML_FLAG_UPPER 4
#define ZEMA_EML_FLAG_HASH_ENABLED 8

#define ZEMA_SEP_NONE 1
#define ZEMA_SEP_DOT 4
#define ZEMA_SEP_DASH 8
#define ZEMA_SEP_SPACE 16
#define ZEMA_SEP_UNDERSCORE 32

#define ZEMA_ALGO_DEFAULT 5150
#define ZEMA_ALGO_SHA256 5151

#define ZEMA_HASHDOMAIN_KEEP 6566
#define ZEMA_HASHDOMAIN_TABLE 6567
#define ZEMA_HASHDOMAIN_HASH 6568

/* How the lookup's search terms are joined (ZEMA_OPR_LDS_CONJUNCTION). */
#define ZEMA_LDS_CONJ_AND 6699
#define ZEMA_LDS_CONJ_OR 6700

/* Kinds of lookup source that ZEMA_OPR_LDS_TYPE names by number. */
#define ZEMA_LDS_TYPE_QR7TAQ 6703
#define ZEMA_LDS_TYPE_QR7HNX 6704
#define ZEMA_LDS_TYPE_ORACLE 6705
#define ZEMA_LDS_TYPE_MSS 6706

/* Whether an operand's value is a secret, by its id: every id that a secret key of a masking
 * definition can give (the seed key by value id and provider, the connection string, the password).
 * A finished operand does not say which key it came from, so id 0 is among them: a seed given to a
 * provider that takes none (an integer seed outside the swapping providers, a prefixed seed outside
 * the column and hash providers) keeps its value in an operand without id. A secret's value is never
 * traced, shown or put into an error token, only its presence and length. */
static inline int ZEMA_IsSecretOperand(unsigned int id) {
  switch (id) {
    case 0:
    case ZEMA_OPR_SEED_HMAC:
    case ZEMA_OPR_LDS_PASSWORD:
    case ZEMA_OPR_LDS_CONNSTR:
    case ZEMA_OPR_EML_HASHSEED:
    case 6631: /* column provider: key, seed, no seed */
    case 6632:
    case 6633:
    case 6677: /* lookup: seed */
    case 6717: /* hash provider: seed, key, no seed, excluded column */
    case 6718:
    case 6719:
    case 6720:
    case 6825: /* swapping providers: seed */
      return 1;
    default:
      return 0;
  }
}

#endif
