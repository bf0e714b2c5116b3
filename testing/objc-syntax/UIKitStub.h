// The UIKit, Core Animation and Foundation names the generated Objective-C uses, declared just far
// enough for a syntax and type check with clang -fsyntax-only (no platform headers on Linux).
typedef signed char BOOL;
// The casts give both constants the type BOOL; a bare 1 or 0 would be an int.
#define YES ((BOOL)1)
#define NO ((BOOL)0)
// With double here, an array of double matches a const CGFloat * parameter and an array of float
// does not.
typedef double CGFloat;
typedef long NSInteger;
typedef unsigned long NSUInteger;
typedef struct CGPoint { CGFloat x, y; } CGPoint;
typedef struct CGSize { CGFloat width, height; } CGSize;
typedef struct CGRect { CGPoint origin; CGSize size; } CGRect;
typedef struct CGAffineTransform { CGFloat a, b, c, d, tx, ty; } CGAffineTransform;
typedef struct _NSRange { NSUInteger location, length; } NSRange;
typedef struct CGColor *CGColorRef;
typedef const struct CGPath *CGPathRef;
// Written out by hand, as are fmax and M_PI below, because no standard header is included.
#define NULL ((void *)0)
double fmax(double, double);
#define M_PI 3.14159265358979323846
CGRect CGRectMake(CGFloat x, CGFloat y, CGFloat width, CGFloat height);
CGPoint CGPointMake(CGFloat x, CGFloat y);
CGSize CGSizeMake(CGFloat width, CGFloat height);
CGAffineTransform CGAffineTransformMakeRotation(CGFloat angle);
NSRange NSMakeRange(NSUInteger location, NSUInteger length);

// Protocols and classes have separate namespaces, so the class below can carry the same name. Its
// objc_root_class attribute tells clang that the absent superclass is intended; without it the
// check would warn.
@protocol NSObject
@end
__attribute__((objc_root_class))
@interface NSObject <NSObject>
+ (instancetype)alloc;
- (instancetype)init;
@end
@protocol NSCopying
@end
@interface NSString : NSObject <NSCopying>
@end
@interface NSConstantString : NSString
@end
@interface NSNumber : NSObject
+ (NSNumber *)numberWithInt:(int)value;
+ (NSNumber *)numberWithDouble:(double)value;
+ (NSNumber *)numberWithFloat:(float)value;
+ (NSNumber *)numberWithLong:(long)value;
// Clang turns number literals into calls of these methods according to the literal's type: @3
// needs numberWithInt:, @0.5 numberWithDouble:, @0.5f numberWithFloat: and @3L numberWithLong:.
// Removing one makes its literals an error.
@end
@interface NSArray : NSObject
+ (instancetype)arrayWithObjects:(const id[])objects count:(NSUInteger)count;
// An array literal compiles to this method: @[a, b] passes a C array of two objects and the count
// 2.
@end
@interface NSDictionary : NSObject
+ (instancetype)dictionaryWithObjects:(const id[])objects forKeys:(const id<NSCopying>[])keys count:(NSUInteger)count;
// A dictionary literal compiles to this method, and its keys must conform to NSCopying. NSString
// does so above, which lets the attribute name constants serve as keys.
@end
@interface NSAttributedString : NSObject
@end
@interface NSMutableAttributedString : NSAttributedString
- (instancetype)initWithString:(NSString *)string;
- (void)addAttributes:(NSDictionary *)attributes range:(NSRange)range;
@end
extern NSString *const NSFontAttributeName;
// A declaration is enough for these constants: a syntax check does not link, so no definition is
// needed.
extern NSString *const NSForegroundColorAttributeName;
extern NSString *const NSKernAttributeName;

@interface UIColor : NSObject
+ (UIColor *)colorWithRed:(CGFloat)red green:(CGFloat)green blue:(CGFloat)blue alpha:(CGFloat)alpha;
+ (UIColor *)clearColor;
// This is a C pointer and not an object. It fits a layer's borderColor or shadowColor directly,
// but goes into an NSArray only after a cast to id.
@property(nonatomic, readonly) CGColorRef CGColor;
@end
@interface UIFont : NSObject
+ (UIFont *)fontWithName:(NSString *)name size:(CGFloat)size;
+ (UIFont *)systemFontOfSize:(CGFloat)size weight:(CGFloat)weight;
@end
extern const CGFloat UIFontWeightUltraLight, UIFontWeightThin, UIFontWeightLight, UIFontWeightRegular,
    UIFontWeightMedium, UIFontWeightSemibold, UIFontWeightBold, UIFontWeightHeavy;
@interface UIImage : NSObject
+ (UIImage *)imageNamed:(NSString *)name;
@end

@interface CALayer : NSObject
+ (instancetype)layer;
@property CGRect frame;
@property CGRect bounds;
@property CGFloat cornerRadius;
@property BOOL masksToBounds;
@property CGFloat borderWidth;
@property CGColorRef borderColor;
@property CGColorRef shadowColor;
// A float between CGFloat neighbours, as in Core Animation; a double such as 0.5 converts
// implicitly.
@property float shadowOpacity;
@property CGSize shadowOffset;
@property CGFloat shadowRadius;
@property CGPathRef shadowPath;
@property(strong) CALayer *mask;
- (void)insertSublayer:(CALayer *)layer atIndex:(unsigned)index;
- (void)addSublayer:(CALayer *)layer;
@end
@interface CAShapeLayer : CALayer
@property CGPathRef path;
@property CGColorRef fillColor;
@property CGColorRef strokeColor;
@property CGFloat lineWidth;
@end
@interface CAGradientLayer : CALayer
@property(copy) NSArray *colors;
// An array of NSNumber objects such as @[@0, @1], unlike the C array CGGradientCreateWithColors
// takes.
@property(copy) NSArray *locations;
@property CGPoint startPoint;
@property CGPoint endPoint;
@property(copy) NSString *type;
@end
extern NSString *const kCAGradientLayerAxial;
extern NSString *const kCAGradientLayerRadial;

// The fixed underlying type makes the enum as wide as NSInteger, whatever its values would need.
typedef enum NSTextAlignment : NSInteger {
    NSTextAlignmentLeft = 0,
    NSTextAlignmentCenter = 1,
    NSTextAlignmentRight = 2,
    NSTextAlignmentJustified = 3,
    NSTextAlignmentNatural = 4,
} NSTextAlignment;
// The older name some code still uses.
#define NSTextAlignmentJustify NSTextAlignmentJustified
typedef enum UIControlState : NSUInteger { UIControlStateNormal = 0 } UIControlState;

@interface UIView : NSObject
- (instancetype)initWithFrame:(CGRect)frame;
// The getter returns a copy of the struct, so view.frame.size.width = 10 is rejected; code has to
// assign a whole CGRect.
@property(nonatomic) CGRect frame;
@property(nonatomic) CGRect bounds;
@property(nonatomic) CGFloat alpha;
@property(nonatomic) CGAffineTransform transform;
// Readonly covers only the pointer: view.layer.cornerRadius = 4 is accepted, while replacing the
// layer is not.
@property(nonatomic, readonly) CALayer *layer;
@property(nonatomic, copy) UIColor *backgroundColor;
@end
@interface UILabel : UIView
@property(nonatomic, copy) NSString *text;
@property(nonatomic, copy) NSAttributedString *attributedText;
@property(nonatomic, strong) UIFont *font;
@property(nonatomic, strong) UIColor *textColor;
@property(nonatomic) NSTextAlignment textAlignment;
@property(nonatomic) NSInteger numberOfLines;
@end
@interface UIImageView : UIView
@property(nonatomic, strong) UIImage *image;
@end
@interface UIButton : UIView
@property(nonatomic, readonly) UILabel *titleLabel;
- (void)setTitle:(NSString *)title forState:(UIControlState)state;
- (void)setTitleColor:(UIColor *)color forState:(UIControlState)state;
- (void)setImage:(UIImage *)image forState:(UIControlState)state;
- (void)setAttributedTitle:(NSAttributedString *)title forState:(UIControlState)state;
@end
@interface UITextField : UIView
@property(nonatomic, copy) NSString *text;
// The text properties are repeated here and in UITextView because neither inherits from UILabel.
// numberOfLines belongs to UILabel alone, so setting it on either of them fails the check.
@property(nonatomic, copy) NSAttributedString *attributedText;
@property(nonatomic, strong) UIFont *font;
@property(nonatomic, strong) UIColor *textColor;
@property(nonatomic) NSTextAlignment textAlignment;
@end
@interface UITextView : UIView
@property(nonatomic, copy) NSString *text;
@property(nonatomic, copy) NSAttributedString *attributedText;
@property(nonatomic, strong) UIFont *font;
@property(nonatomic, strong) UIColor *textColor;
@property(nonatomic) NSTextAlignment textAlignment;
@end
